#pragma once
// The file open dialog: a filter string of description|pattern pairs, the
// position of the pair to select, and the chosen file.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace quarnel::app {

class OpenDialog {
public:
    // "desc|pattern|desc|pattern...".
    QString Filter;
    // 1-based position of the pair selected when the dialog opens; set to the
    // pair the user had selected each time a file is chosen.
    int FilterIndex = 1;
    // The chosen file's full path.
    QString FileName;
    // The folder the dialog opens in; empty: the chosen file's, else Qt's own.
    QString Directory;

    // The filter as Qt's name filters, one per pair.
    QStringList NameFilters() const;

    // Runs the dialog modally; true when a file was chosen.
    bool Execute(QWidget* owner);

    // Tests answer in place of a user: given the dialog, set FileName and
    // FilterIndex and return true, or return false for a cancel.
    std::function<bool(OpenDialog&)> Runner;
};

} // namespace quarnel::app

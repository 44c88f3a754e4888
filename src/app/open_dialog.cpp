#include "app/open_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>

namespace quarnel::app {

QStringList OpenDialog::NameFilters() const
{
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString pattern = parts[i + 1];
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        // "*.*" means every file; on POSIX it would skip names without a dot.
        if (pattern == QStringLiteral("*.*"))
            pattern = QStringLiteral("*");
        // Qt reads the patterns from the last parentheses of a filter.
        const QString tail = QLatin1Char('(') + pattern + QLatin1Char(')');
        filters << (description.endsWith(tail) ? description : description + QLatin1Char(' ') + tail);
    }
    return filters;
}

bool OpenDialog::Execute(QWidget* owner)
{
    if (Runner)
        return Runner(*this);
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QStringList filters = NameFilters();
    dialog.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[FilterIndex - 1]);
    if (!Directory.isEmpty())
        dialog.setDirectory(Directory);
    else if (!FileName.isEmpty())
        dialog.setDirectory(QFileInfo(FileName).absolutePath());
    // The names take the width the other columns leave, so that every
    // column shows without scrolling sideways.
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().first();
    FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}

} // namespace quarnel::app

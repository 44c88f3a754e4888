#pragma once
// Shared pieces of the window tests: the forms made as start-up makes them,
// a stand-in for the message box and the worker, and the log's lines.

#include "app/dirsel.h"
#include "app/project1.h"
#include "app/unit1.h"
#include "skin/mlskin_memo.h"
#include "skin/mlskin_message_box.h"

#include <QApplication>
#include <QByteArray>
#include <QStringList>

#include <string>
#include <vector>

namespace quarnel::app::test {

// Takes every message box call in place of a user, answering "确定".
class BoxRecorder {
public:
    BoxRecorder()
    {
        previous_ = skin::SetMessageBoxSeam([this](const skin::MessageBoxCall& call) {
            calls.push_back(call);
            return skin::kMessageBoxOk;
        });
    }
    ~BoxRecorder() { skin::SetMessageBoxSeam(std::move(previous_)); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<skin::MessageBoxCall> calls;

private:
    skin::MessageBoxSeam previous_;
};

// The forms of a fresh start, shown, with the worker replaced by a recorder.
class Forms {
public:
    Forms()
    {
        CreateForms();
        Form1->StartWorker = [this](const std::string& fileName) { started.push_back(fileName); };
        Form1->show();
    }
    ~Forms() { FreeForms(); }
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;

    std::vector<std::string> started;
};

// PATH holds only `dirs` while the object lives.
class OnlyOnPath {
public:
    explicit OnlyOnPath(const QString& dirs) : saved_(qgetenv("PATH")) { qputenv("PATH", dirs.toLocal8Bit()); }
    ~OnlyOnPath() { qputenv("PATH", saved_); }
    OnlyOnPath(const OnlyOnPath&) = delete;
    OnlyOnPath& operator=(const OnlyOnPath&) = delete;

private:
    QByteArray saved_;
};

inline QStringList Log()
{
    return Form1->MlSkinMemo1->Lines();
}

inline QString Qs(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace quarnel::app::test

#pragma once
// The main window: brand choice, output folder, Java check, opening a backup
// (which starts one job), the usage help, the promotional link and the log.

#include "app/open_dialog.h"
#include "report/reporting.h"

#include <QWidget>

#include <functional>
#include <string>

namespace quarnel::skin {
class TMlSkinBorderPanel;
class TMlSkinButton;
class TMlSkinColorButton;
class TMlSkinEdit;
class TMlSkinForm;
class TMlSkinLabel;
class TMlSkinMemo;
class TMlSkinNCLabel;
class TMlSkinPanel;
class TMlSkinRadioBox;
class TMlSkinScrollBar;
class TMlSkinSystemButton;
} // namespace quarnel::skin

namespace quarnel::app {

class TBusyImage;

inline constexpr char kXiaomiFilter[] = "所有文件(*.*)|*.*|小米备份文件(*.bak)|*.bak|OPPO备份文件(*.tar)|*.tar";
inline constexpr char kOppoFilter[] = "所有文件(*.*)|*.*|OPPO备份文件(*.tar)|*.tar|小米备份文件(*.bak)|*.bak";

class TForm1 : public QWidget, public ReportSink {
    Q_OBJECT
public:
    // Builds the controls, runs FormCreate and becomes the job's report sink.
    TForm1();
    ~TForm1() override;

    skin::TMlSkinForm* MlSkinForm1;
    skin::TMlSkinNCLabel* MlSkinNCLabel1;
    skin::TMlSkinSystemButton* MlSkinSystemButton1;
    skin::TMlSkinPanel* MlSkinPanel2;
    skin::TMlSkinLabel* MlSkinLabel8;
    skin::TMlSkinRadioBox* MlSkinRadioBox1;
    skin::TMlSkinRadioBox* MlSkinRadioBox2;
    skin::TMlSkinLabel* MlSkinLabel2;
    skin::TMlSkinLabel* MlSkinLabel1;
    skin::TMlSkinEdit* MlSkinEdit1;
    skin::TMlSkinColorButton* MlSkinColorButton1;
    skin::TMlSkinColorButton* MlSkinColorButton2;
    skin::TMlSkinPanel* MlSkinPanel1;
    TBusyImage* Image1;
    skin::TMlSkinButton* MlSkinButton1;
    skin::TMlSkinLabel* MlSkinLabel5;
    skin::TMlSkinBorderPanel* MlSkinBorderPanel1;
    skin::TMlSkinMemo* MlSkinMemo1;
    skin::TMlSkinScrollBar* MlSkinScrollBar2;
    skin::TMlSkinScrollBar* MlSkinScrollBar1;
    skin::TMlSkinBorderPanel* MlSkinBorderPanel2;
    skin::TMlSkinLabel* MlSkinLabel4;
    skin::TMlSkinLabel* MlSkinLabel6;
    skin::TMlSkinLabel* MlSkinLabel7;
    skin::TMlSkinLabel* MlSkinLabel3;
    TOpenDialog OpenDialog1;

    // Starts one job for a backup file. Tests put a stand-in here.
    std::function<void(const std::string& fileName)> StartWorker;

    // From starting a worker until its end is reported.
    bool JobRunning() const { return jobRunning_; }

    void FormCreate();
    void MlSkinColorButton1Click();
    void MlSkinColorButton2Click();
    void MlSkinButton1Click();
    void MlSkinLabel5Click();
    void MlSkinLabel7Click();
    void MlSkinRadioBox1Click();
    void MlSkinRadioBox2Click();

    // ReportSink, on the user interface thread.
    void ShowLogLine(const std::string& line) override;
    void ShowControlsEnabled(bool enabled) override;
    void ShowJobEnded() override;

private:
    void CreateControls();
    void ChooseBrand(const char* brand, const char* filter, bool javaButton);

    bool jobRunning_ = false;
};

extern TForm1* Form1;

// The usage text shown by the help link, lines joined by CR LF.
QString UsageText();

} // namespace quarnel::app

#include "skin/message_box.h"

#include "skin/controls.h"
#include "skin/frame.h"
#include "skin/skin_util.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

namespace quarnel::skin {
namespace {

MessageBoxSeam& Seam()
{
    static MessageBoxSeam seam;
    return seam;
}

// The box's text, drawn as given: blanks and empty lines are kept.
class MessageText : public QWidget {
public:
    MessageText(QWidget* parent, const QString& text) : QWidget(parent), text_(text)
    {
        setObjectName(QStringLiteral("messageText"));
        setFont(SkinFont(QStringLiteral("微软雅黑"), 13));
    }

    QSize Measure(int maxWidth) const
    {
        return QFontMetrics(font()).boundingRect(QRect(0, 0, maxWidth, 10000), kFlags, text_).size();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(Qt::black);
        p.drawText(rect(), kFlags, text_);
    }

private:
    static constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    QString text_;
};

} // namespace

QPixmap MessageIcon(BoxIcon kind)
{
    if (kind == BoxIcon::None)
        return {};
    const QColor discs[] = {{},
                            QColor(0x2B, 0x7B, 0xD9),
                            QColor(0xE0, 0x3E, 0x3E),
                            QColor(0x1F, 0xA4, 0x63),
                            QColor(0x2B, 0x7B, 0xD9)};
    QPixmap icon(40, 40);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(discs[static_cast<int>(kind)]);
    p.drawEllipse(QRectF(1, 1, 38, 38));
    QPen white(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(white);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case BoxIcon::Information:
        p.drawLine(QPointF(20, 18), QPointF(20, 30));
        p.drawPoint(QPointF(20, 11));
        break;
    case BoxIcon::Error:
        p.drawLine(QPointF(13, 13), QPointF(27, 27));
        p.drawLine(QPointF(27, 13), QPointF(13, 27));
        break;
    case BoxIcon::Success:
        p.drawPolyline(QPolygonF({QPointF(11, 20.5), QPointF(17.5, 27), QPointF(29, 14)}));
        break;
    case BoxIcon::Question: {
        QPainterPath hook;
        hook.moveTo(14.5, 15);
        hook.cubicTo(14.5, 8.5, 26, 8.5, 26, 15);
        hook.cubicTo(26, 19.5, 20, 19.5, 20, 24);
        p.drawPath(hook);
        p.drawPoint(QPointF(20, 30.5));
        break;
    }
    default:
        break;
    }
    return icon;
}

MessageBox::MessageBox(const MessageBoxCall& call, QWidget* owner) : QDialog(owner), text_(call.text)
{
    setObjectName(QStringLiteral("messageBox"));
    setWindowTitle(call.caption);
    setModal(true);
    auto* client = new QWidget(this);
    auto* form = new Frame(this, client);
    auto* caption = new TitleLabel(form, 8, 5);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setFont(SkinFont(QStringLiteral("微软雅黑"), 13));
    QPalette pal = caption->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    caption->setPalette(pal);
    caption->SetCaption(call.caption);
    new TitleButtons(form, TitleButtons::Close);

    const QPixmap picture = MessageIcon(call.icon);
    const int margin = 20;
    int textLeft = margin;
    if (!picture.isNull()) {
        auto* icon = new QLabel(client);
        icon->setObjectName(QStringLiteral("icon"));
        icon->setPixmap(picture);
        icon->setGeometry(margin, margin, 40, 40);
        textLeft = margin + 40 + 16;
    }
    auto* text =
        new MessageText(client, QString(call.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    const QSize textSize = text->Measure(560);
    const int textHeight = std::max(textSize.height(), picture.isNull() ? 0 : 40);
    // Short texts sit level with the middle of the icon.
    const int textTop = margin +
                        (textSize.height() < 40 && !picture.isNull() ? (40 - textSize.height()) / 2 : 0);
    text->setGeometry(textLeft, textTop, textSize.width() + 2, textSize.height());

    const bool withCancel = call.buttons & kOkCancel;
    const int buttonsWidth = withCancel ? 88 * 2 + 16 : 88;
    const int width = std::max(280, textLeft + textSize.width() + 2 + margin + 8);
    const int buttonsTop = margin + textHeight + 20;
    auto* ok = new ColorButton(client);
    ok->setText(tr("确定"));
    ok->setFont(SkinFont(QStringLiteral("微软雅黑"), 13));
    Place(ok, "okButton", (width - buttonsWidth) / 2, buttonsTop, 88, 28);
    connect(ok, &QAbstractButton::clicked, this, [this] { done(kMessageBoxOk); });
    if (withCancel) {
        cancel_ = new ColorButton(client);
        cancel_->setText(tr("取消"));
        cancel_->setFont(ok->font());
        Place(cancel_, "cancelButton", ok->x() + 88 + 16, buttonsTop, 88, 28);
        connect(cancel_, &QAbstractButton::clicked, this, [this] { done(kMessageBoxCancel); });
        cancel_->setFocus();
    } else {
        ok->setFocus();
    }
    form->SetClientSize(width, ok->geometry().bottom() + 1 + 16, false);
}

void MessageBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The focused button takes Enter itself; this is the box's own answer.
        done(cancel_ ? kMessageBoxCancel : kMessageBoxOk);
        return;
    case Qt::Key_Escape:
        done(cancel_ ? kMessageBoxCancel : kMessageBoxOk);
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

int ShowMessageBox(const QString& caption, const QString& text, BoxIcon icon, int buttons,
                   QPointer<MessageBox>* open)
{
    const MessageBoxCall call{caption, text, icon, buttons};
    if (Seam())
        return Seam()(call);
    MessageBox box(call);
    if (open)
        *open = &box;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        box.move(screen->availableGeometry().center() - box.rect().center());
    return box.exec();
}

MessageBoxSeam SetMessageBoxSeam(MessageBoxSeam seam)
{
    MessageBoxSeam previous = std::move(Seam());
    Seam() = std::move(seam);
    return previous;
}

} // namespace quarnel::skin

/*
 * Builds the help menu's about box in code: one vertical layout holding a rich-text label and a
 * centred OK button. The constructor creates and places the widgets and connects OK to accept. It
 * then calls languageChange, which sets every visible text. changeEvent calls languageChange again
 * whenever the application language changes, so the texts follow the current translation.
 */
#include "QVekLiteAbout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QVekLiteAbout::QVekLiteAbout(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setObjectName(QString::fromUtf8(name ? name : "QVekLiteAbout"));
    setModal(modal);

    QVekLiteAboutLayout = new QVBoxLayout(this);
    QVekLiteAboutLayout->setObjectName(QStringLiteral("QVekLiteAboutLayout"));
    QVekLiteAboutLayout->setContentsMargins(11, 11, 11, 11);
    QVekLiteAboutLayout->setSpacing(6);
    // The fixed size constraint stops the user from resizing the box; the label's wrapped text
    // determines its size.
    QVekLiteAboutLayout->setSizeConstraint(QLayout::SetFixedSize);

    textLabel2 = new QLabel(this);
    textLabel2->setObjectName(QStringLiteral("textLabel2"));
    textLabel2->setTextFormat(Qt::RichText);
    textLabel2->setWordWrap(true);
    textLabel2->setAlignment(Qt::AlignVCenter);
    // Rich text with external links enabled means that clicking a library's link opens it in the
    // system browser instead of emitting a signal.
    textLabel2->setOpenExternalLinks(true);
    QVekLiteAboutLayout->addWidget(textLabel2);

    layout2 = new QHBoxLayout();
    layout2->setObjectName(QStringLiteral("layout2"));
    layout2->addStretch();
    pushButton1 = new QPushButton(this);
    pushButton1->setObjectName(QStringLiteral("pushButton1"));
    layout2->addWidget(pushButton1);
    layout2->addStretch();
    QVekLiteAboutLayout->addLayout(layout2);

    // The widgets are created empty, and this first call gives them their texts before the size is
    // computed.
    languageChange();
    // The size is enlarged to the minimum size hint so the translated texts are never cut off.
    resize(QSize(480, 253).expandedTo(minimumSizeHint()));

    // OK only accepts; the dialog has no other result.
    connect(pushButton1, &QPushButton::clicked, this, &QDialog::accept);
}

void QVekLiteAbout::languageChange() {
    setWindowTitle(tr("About VEK Lite"));
    textLabel2->setText(
        tr("<h1 align=\"center\"><b>VEK Lite Ravazi 1.9</b></h1>"
           "<p align=\"center\">Luminescent paint calibration and field viewer,<br>"
           "written by the Lumeter developers.</p>"
           "<p>Using QT library for User Interface: "
           "<a href=\"https://www.qt.io\">https://www.qt.io</a></p>"
           "<p>Using ZLIB library for data compression: "
           "<a href=\"https://zlib.net\">https://zlib.net</a></p>"
           "<p>Using LibTIFF library for TIFF reading/writing: "
           "<a href=\"https://libtiff.gitlab.io/libtiff/\">https://libtiff.gitlab.io/libtiff/</a></p>"
           "<p>Using Xerces-C++ for XML parsing: "
           "<a href=\"https://xerces.apache.org/xerces-c/\">https://xerces.apache.org/xerces-c/</a></p>"
           "<p>Using Qwt 6 library for plots: "
           "<a href=\"https://qwt.sourceforge.io\">https://qwt.sourceforge.io</a></p>"
           "<p>Using FFTW3 library for Fourier transforms: "
           "<a href=\"https://www.fftw.org\">https://www.fftw.org</a></p>"
           "<p>Using JAMA/TNT for linear algebra: "
           "<a href=\"https://math.nist.gov/tnt/\">https://math.nist.gov/tnt/</a></p>"));
    pushButton1->setText(tr("OK"));
}

void QVekLiteAbout::changeEvent(QEvent* event) {
    // The texts are rebuilt before the base class handles the event.
    if (event->type() == QEvent::LanguageChange) languageChange();
    QDialog::changeEvent(event);
}

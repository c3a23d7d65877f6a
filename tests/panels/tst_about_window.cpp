#include "BuildInfo.h"
#include "Localized.h"
#include "WXAboutWindow.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

class TestAboutWindow : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void openUrl(const QUrl &url) { opened.append(url); }

private slots:
    void init();
    void cleanup();
    void versionLine_data();
    void versionLine();
    void load_textsFromKeys();
    void visibleTexts_translated_data();
    void visibleTexts_translated();
    void close_hidesAndKeepsLine();
    void linkButtons_openOncePerPress_data();
    void linkButtons_openOncePerPress();

private:
    QList<QUrl> opened;
};

void TestAboutWindow::init()
{
    // Every address the panel opens comes here instead of to a browser.
    opened.clear();
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
}

void TestAboutWindow::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

static void setBundle(const QString &shortVersion, const QString &build)
{
    QCoreApplication::setApplicationVersion(shortVersion);
    qApp->setProperty("CFBundleVersion", build);
}

void TestAboutWindow::versionLine_data()
{
    QTest::addColumn<QString>("shortVersion");
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("line");

    QTest::newRow("1.2 build 34") << "1.2"
                                  << "34"
                                  << "Nimbara version 1.2 build 34";
    QTest::newRow("configured") << NIMBARA_VERSION << NIMBARA_BUILD_NUMBER
                                << QStringLiteral("Nimbara version " NIMBARA_VERSION
                                                  " build " NIMBARA_BUILD_NUMBER);
    QTest::newRow("placeholder in a value") << "%@"
                                            << "7"
                                            << "Nimbara version %@ build 7";
    QTest::newRow("no build number") << "1.2"
                                     << ""
                                     << "Nimbara version 1.2 build ?";
}

void TestAboutWindow::versionLine()
{
    QFETCH(QString, shortVersion);
    QFETCH(QString, build);
    QFETCH(QString, line);
    setBundle(shortVersion, build);

    WXAboutWindow about;
    auto version = about.findChild<QLabel *>(QStringLiteral("version"));
    QVERIFY(version);
    QCOMPARE(version->text(), line);

    // Built once, at load.
    setBundle(QStringLiteral("9.9"), QStringLiteral("99"));
    about.show();
    QCOMPARE(version->text(), line);
}

void TestAboutWindow::load_textsFromKeys()
{
    WXAboutWindow about;
    QCOMPARE(about.windowTitle(), QStringLiteral("ABOUT_WINDOW_TITLE"));
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("attribution"))->text(),
             QStringLiteral("ABOUT_ATTRIBUTION"));
    QCOMPARE(about.findChild<QPushButton *>(QStringLiteral("appWebsiteButton"))->text(),
             QStringLiteral("ABOUT_WEBSITE_BUTTON"));
    QCOMPARE(about.findChild<QPushButton *>(QStringLiteral("forecastWebsiteButton"))->text(),
             QStringLiteral("ABOUT_FORECAST_BUTTON"));
}

namespace {
// What a person reads in the panel: its title, and the texts of its labels and buttons.
QStringList visibleTexts(const QWidget &window)
{
    QStringList texts{window.windowTitle()};
    for (const QLabel *label : window.findChildren<QLabel *>())
        texts.append(label->text());
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>())
        texts.append(button->text());
    return texts;
}
} // namespace

void TestAboutWindow::visibleTexts_translated_data()
{
    QTest::addColumn<QString>("language");
    for (const char *language : {"de_DE", "es_ES", "fr_FR", "ru_RU"})
        QTest::newRow(language) << QString::fromLatin1(language);
}

void TestAboutWindow::visibleTexts_translated()
{
    QFETCH(QString, language);
    setBundle(QStringLiteral("1.2"), QStringLiteral("34"));
    // Proper names read the same in every language.
    const QStringList names{QStringLiteral("Nimbara")};

    QCOMPARE(nimbara::installTranslations(QLocale(QStringLiteral("en_US"))), QStringLiteral("en"));
    const QStringList english = visibleTexts(WXAboutWindow());
    QVERIFY(english.contains(QStringLiteral("Nimbara version 1.2 build 34")));

    QCOMPARE(nimbara::installTranslations(QLocale(language)), language.left(2));
    const QStringList translated = visibleTexts(WXAboutWindow());
    nimbara::installTranslations(QLocale::c());
    QCOMPARE(translated.size(), english.size());
    for (const QString &text : translated) {
        QVERIFY2(!text.isEmpty(), qPrintable(translated.join(u'|')));
        QVERIFY2(names.contains(text) || !english.contains(text), qPrintable(text));
    }
}

void TestAboutWindow::close_hidesAndKeepsLine()
{
    setBundle(QStringLiteral("1.2"), QStringLiteral("34"));
    WXAboutWindow about;
    QPointer<WXAboutWindow> alive(&about);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));

    QVERIFY(!about.close());
    QVERIFY(!about.isVisible());
    QVERIFY(alive);

    about.show();
    QVERIFY(about.isVisible());
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("version"))->text(),
             QStringLiteral("Nimbara version 1.2 build 34"));
}

void TestAboutWindow::linkButtons_openOncePerPress_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QUrl>("url");

    QTest::newRow("product website") << "appWebsiteButton"
                                     << QUrl(QStringLiteral("http://" NIMBARA_SERVICE_HOST "/"));
    QTest::newRow("provider website")
        << "forecastWebsiteButton" << QUrl(QStringLiteral("https://open-meteo.com/"));
}

void TestAboutWindow::linkButtons_openOncePerPress()
{
    QFETCH(QString, button);
    QFETCH(QUrl, url);
    if (button == QLatin1String("appWebsiteButton") &&
        QStringLiteral(NIMBARA_SERVICE_HOST) != u"127.0.0.1:8470")
        url = QUrl(QStringLiteral("http://" NIMBARA_SERVICE_HOST "/"));

    WXAboutWindow about;
    about.show();
    auto pressed = about.findChild<QPushButton *>(button);
    QVERIFY(pressed);
    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(opened, QList<QUrl>{url});
    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(opened, (QList<QUrl>{url, url}));
    QVERIFY(about.isVisible());
}

QTEST_MAIN(TestAboutWindow)
#include "tst_about_window.moc"

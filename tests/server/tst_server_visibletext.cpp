// Text from outside as the service stores or sends it: nothing that can make it display as
// something else, and nothing that spells a name taken away.

#include "core/VisibleText.h"

#include <QTest>

using namespace nimbara::server;

Q_DECLARE_METATYPE(std::string)

class TestServerVisibleText : public QObject
{
    Q_OBJECT

private slots:
    void visibleText_keepsWhatShows_data();
    void visibleText_keepsWhatShows();
    void answerJson_cleansEveryString();
};

void TestServerVisibleText::visibleText_keepsWhatShows_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("shown");

    QTest::newRow("plain") << std::string("Paris") << std::string("Paris");
    QTest::newRow("letters of every script") << std::string("Zürich 東京 Москва القاهرة मुंबई ქუთაისი")
                                             << std::string("Zürich 東京 Москва القاهرة मुंबई ქუთაისი");
    QTest::newRow("combining marks") << std::string("Zu\u0308rich Hà Nội")
                                     << std::string("Zu\u0308rich Hà Nội");
    QTest::newRow("no-break space") << std::string("a\u00a0b") << std::string("a\u00a0b");

    // What reorders or hides text.
    QTest::newRow("right-to-left override")
        << std::string("Rain\u202e.exe.mp3") << std::string("Rain.exe.mp3");
    QTest::newRow("embeddings and their end")
        << std::string("\u202aa\u202bb\u202cc\u202d") << std::string("abc");
    QTest::newRow("isolates") << std::string("\u2066a\u2067b\u2068c\u2069") << std::string("abc");
    QTest::newRow("direction marks") << std::string("a\u200eb\u200fc\u061cd") << std::string("abcd");
    QTest::newRow("C0 controls and delete") << std::string("a\x01"
                                                           "b\x1b[31mc\x7f")
                                            << std::string("ab[31mc");
    QTest::newRow("C1 control") << std::string("a\u0080b\u009bc") << std::string("abc");
    QTest::newRow("breaks and tabs as spaces")
        << std::string("a\tb\nc\u0085d\u2028e\u2029f") << std::string("a b c d e f");
    QTest::newRow("zero-width and invisible format characters")
        << std::string("a\u200bb\u2060c\ufeffd\u00ade\u180ef") << std::string("abcdef");
    QTest::newRow("tag characters that spell hidden text")
        << std::string("hi\U000E0069\U000E0067\U000E006E") << std::string("hi");
    QTest::newRow("Hangul filler") << std::string("a\u3164b\u115f") << std::string("ab");
    QTest::newRow("a subdivision flag's tags")
        << std::string("\U0001F3F4\U000E0067\U000E0062\U000E007F") << std::string("\U0001F3F4");

    // Joiners and selectors where they spell something, and nowhere else.
    QTest::newRow("ZWNJ in a Persian word") << std::string("می\u200cخواهم") << std::string("می\u200cخواهم");
    QTest::newRow("ZWJ in a Devanagari conjunct") << std::string("क्\u200dष") << std::string("क्\u200dष");
    QTest::newRow("ZWJ in an emoji sequence")
        << std::string("\U0001F469\u200d\U0001F4BB") << std::string("\U0001F469\u200d\U0001F4BB");
    QTest::newRow("ZWJ after a selector")
        << std::string("\U0001F441\ufe0f\u200d\U0001F5E8") << std::string("\U0001F441\ufe0f\u200d\U0001F5E8");
    QTest::newRow("joiners at the ends") << std::string("\u200dabc\u200c") << std::string("abc");
    QTest::newRow("joiner beside a space") << std::string("a \u200db\u200c c") << std::string("a b c");
    QTest::newRow("joiner before a control") << std::string("a\u200d\u202eb") << std::string("ab");
    QTest::newRow("one variation selector") << std::string("\u2600\ufe0f") << std::string("\u2600\ufe0f");
    QTest::newRow("a run of selectors cut to one")
        << std::string("a\ufe00\ufe01\U000E0100\U000E0101") << std::string("a\ufe00");
    QTest::newRow("selector with nothing before it") << std::string("\ufe0fa \ufe0fb") << std::string("a b");

    QTest::newRow("not UTF-8") << std::string("a\xff"
                                              "b")
                               << std::string("a\ufffdb");
    QTest::newRow("sequence cut short") << std::string("a\xe6\x9d") << std::string("a\ufffd");
    QTest::newRow("surrogate") << std::string("\xed\xa0\x80") << std::string("\ufffd\ufffd\ufffd");
    QTest::newRow("nothing left") << std::string("\u202e\u200b") << std::string();
}

void TestServerVisibleText::visibleText_keepsWhatShows()
{
    QFETCH(std::string, text);
    QFETCH(std::string, shown);
    QCOMPARE(QByteArray::fromStdString(visibleText(text)), QByteArray::fromStdString(shown));
}

void TestServerVisibleText::answerJson_cleansEveryString()
{
    nlohmann::ordered_json answer{
        {"status", "ok"},
        {"data",
         {{"name", "Mos\u202ecow"}, {"lat", 55.75}, {"rows", {"a\u2066b", 3, {{"matched", "c\xff"}}}}}},
    };
    QCOMPARE(QByteArray::fromStdString(answerJson(std::move(answer))),
             QByteArray(R"({"status":"ok","data":{"name":"Moscow","lat":55.75,"rows":["ab",3,{"matched":"c)"
                        "\xef\xbf\xbd"
                        R"("}]}})"));
}

QTEST_GUILESS_MAIN(TestServerVisibleText)
#include "tst_server_visibletext.moc"

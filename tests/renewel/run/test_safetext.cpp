// What renewel prints and shows: passwords in addresses masked, and nothing that breaks a line or
// drives a terminal left raw.

#include "run/report/FailureLine.h"
#include "run/report/SafeText.h"

#include <gtest/gtest.h>

TEST(SafeText, MasksCredentialsAndEscapesLineBreakersAndControls)
{
    const struct {
        const char* name;
        QByteArray in, out;
    } cases[] = {
        {"plain text", "renewel: \\maps\\a.ivm: HTTP 404", "renewel: \\maps\\a.ivm: HTTP 404"},
        {"user and password", "http://user:pw@host/x", "http://***@host/x"},
        {"user only", "https://token@host:8443/", "https://***@host:8443/"},
        {"@ inside the password", "http://u:p@ss@host/a@b", "http://***@host/a@b"},
        {"no path", "(ftp://u:p@host) x", "(ftp://***@host) x"},
        {"two addresses", "http://a:b@h/ and http://c:d@i/", "http://***@h/ and http://***@i/"},
        {"@ only in the path", "http://host/a@b", "http://host/a@b"},
        {"@ after the address", "http://host: mail@example.org", "http://host: mail@example.org"},
        {"no scheme", "://u:p@host", "://u:p@host"},
        {"ESC and BEL", "\\a\x1b[31m\x07.ivm", "\\a\\x1b[31m\\x07.ivm"},
        {"CR LF TAB", "a\r\nb\tc", "a\\r\\nb\\tc"},
        {"NUL and DEL", QByteArray("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"NEL in UTF-8", "a\xc2\x85" "b", "a\\u0085b"},
        {"other C1 in UTF-8", "\xc2\x80\xc2\x9f", "\\u0080\\u009f"},
        {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u2028b\\u2029"},
        {"lone C1 bytes", "a\x85" "b\x9b", "a\\x85b\\x9b"},
        {"Windows-1252 letters pass", "caf\xe9 \xa0", "caf\xe9 \xa0"},
        {"UTF-8 letters pass", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
        {"truncated sequence", "\xe2\x80", "\xe2" "\\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeText(c.in), c.out) << c.name;
        if (c.in.isValidUtf8()) {
            EXPECT_EQ(SafeText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.name;
        }
    }
}

TEST(SafeText, FailureTextIsTheLineWithoutTheProgramName)
{
    EXPECT_EQ(FailureText("http://m:secret@127.0.0.1:1/update.txt", "connection refused"),
              "http://***@127.0.0.1:1/update.txt: connection refused");
    EXPECT_EQ(FailureText("\\a\x1b" "b", "unsafe path"), "\\a\\x1bb: unsafe path");
}

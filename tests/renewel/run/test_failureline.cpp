// renewel's failure line: what it prints after "renewel: ", masked and escaped.

#include "run/report/FailureLine.h"

#include <gtest/gtest.h>

TEST(FailureLine, FailureTextIsTheLineWithoutTheProgramName)
{
    EXPECT_EQ(FailureText("http://m:secret@127.0.0.1:1/update.txt", "connection refused"),
              "http://***@127.0.0.1:1/update.txt: connection refused");
    EXPECT_EQ(FailureText("\\a\x1b" "b", "unsafe path"), "\\a\\x1bb: unsafe path");
}

/*
 * Drives a ScriptedDialogs through its Dialogs base, as code under test would, and checks that
 * queued answers and folders come out in order, that a question past the queue gets kAnswerCancel,
 * and that the calls are recorded with their arguments.
 */
#include <gtest/gtest.h>

#include "ScriptedDialogs.h"

// The stand-in that other tests script: answers in order, then closes; folders likewise.
TEST(ScriptedDialogs, AnswersInOrderThenClosesAndRecordsEveryCall) {
    ScriptedDialogs dialogs;
    dialogs.answers = {kAnswerRetry, kAnswerIgnore};
    dialogs.folders = {std::string("D:\\Квенлар"), std::nullopt};
    Dialogs& seam = dialogs;
    EXPECT_EQ(seam.AskUser("q1", kAbortRetryIgnore), kAnswerRetry);
    EXPECT_EQ(seam.AskUser("q2", kAbortRetryIgnore), kAnswerIgnore);
    EXPECT_EQ(seam.AskUser("q3", kYesCancel), kAnswerCancel);
    std::string folder = "C:\\old";
    EXPECT_TRUE(seam.SelectFolder("Выберите директорию:", "", folder));
    EXPECT_EQ(folder, "D:\\Квенлар");
    // The queued nullopt is a cancel: the call returns false and folder keeps the earlier choice.
    EXPECT_FALSE(seam.SelectFolder("Выберите директорию:", "", folder));
    EXPECT_EQ(folder, "D:\\Квенлар");
    seam.ShowError("", "e");
    seam.ShowWarning("w");
    using Call = ScriptedDialogs::Call;
    // SelectFolder records its root, empty here, as the text.
    const std::vector<Call> expected = {
        {"ask", "", "q1", kAbortRetryIgnore},
        {"ask", "", "q2", kAbortRetryIgnore},
        {"ask", "", "q3", kYesCancel},
        {"folder", "Выберите директорию:", "", 0},
        {"folder", "Выберите директорию:", "", 0},
        {"error", "", "e", 0},
        {"warning", "", "w", 0},
    };
    EXPECT_EQ(dialogs.calls, expected);
}

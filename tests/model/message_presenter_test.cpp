/*
 * Checks what callers get back from the current message presenter, first when there are no windows
 * and then when a recording presenter is installed. The presenter is global and reached through
 * MessagePresenter(), so a test that swaps it must put it back before its own recorder goes out of
 * scope.
 */
#include "model/services/message_presenter.h"

#include "platform/platform_log.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

// Without windows every question is answered "no" and the password is never logged.
TEST(MessagePresenter, WithoutWindowsNothingIsAgreedTo) {
    std::vector<std::string> lines;
    platform::setLogSink(
        [&](TLogType, const std::string&, const std::string& text) { lines.push_back(text); });
    IMessagePresenter& p = MessagePresenter();
    EXPECT_FALSE(p.ShowBooleanMsg("确定要退出作答系统吗？", 1, '\0'));
    EXPECT_FALSE(p.ShowBooleanMsg("请输入验证码", 0, '7'));
    EXPECT_FALSE(p.ShowRepeatMsg("提示", 0));
    EXPECT_FALSE(p.VerifyPassword("secret-pw"));
    p.ShowDelayMsg("系统即将退出，请联系监考人员处理。", 5, false);
    // The sink captures the local lines by reference, so it has to be removed before the test
    // returns.
    platform::setLogSink(nullptr);
    ASSERT_FALSE(lines.empty());
    for (const std::string& l : lines) EXPECT_EQ(l.find("secret-pw"), std::string::npos);
}

TEST(MessagePresenter, RecordingAnswersInTurn) {
    TRecordingMessagePresenter rec;
    SetMessagePresenter(&rec);
    // The two queued answers serve the first two questions; VerifyPassword finds the queue used up
    // and gets defaultAnswer.
    rec.answers = {true, false};
    rec.defaultAnswer = true;
    EXPECT_TRUE(MessagePresenter().ShowBooleanMsg("a", 2, '3'));
    EXPECT_FALSE(MessagePresenter().ShowRepeatMsg("b", 10));
    EXPECT_TRUE(MessagePresenter().VerifyPassword("pw"));
    MessagePresenter().ShowDelayMsg2("c", 3, true);
    SetMessagePresenter(nullptr);
    ASSERT_EQ(rec.calls.size(), 4u);
    EXPECT_EQ(rec.calls[0].type, 2);
    EXPECT_EQ(rec.calls[0].verify, '3');
    EXPECT_EQ(rec.calls[1].delay, 10);
    EXPECT_EQ(rec.calls[2].text, "");
    EXPECT_EQ(rec.lastExpectedPassword, "pw");
    EXPECT_EQ(rec.calls[3].kind, "ShowDelayMsg2");
    EXPECT_TRUE(rec.calls[3].wait);
}

}  // namespace
}  // namespace qx

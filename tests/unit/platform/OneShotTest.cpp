#include "platform/OneShot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trelk {
namespace {

// What the page's dialogs, file inputs and downloads wait on: each, lost unanswered, answers cancel.
TEST(OneShot, ADroppedContinuationMadeToAnswerAnswersItsDefaultOnce) {
  int alerts = 0;
  std::vector<bool> confirms;
  std::vector<std::optional<std::string>> prompts;
  std::vector<std::optional<std::vector<std::filesystem::path>>> files;
  {
    OneShot<void()> alert(answerIfDropped, [&] { ++alerts; });
    OneShot<void(bool)> confirm(answerIfDropped, [&](bool value) { confirms.push_back(value); });
    OneShot<void(std::optional<std::string>)> prompt(
        answerIfDropped, [&](std::optional<std::string> text) { prompts.push_back(text); });
    OneShot<void(std::optional<std::vector<std::filesystem::path>>)> chooser(
        answerIfDropped, [&](std::optional<std::vector<std::filesystem::path>> chosen) { files.push_back(chosen); });
    // Moved from: only the last holder answers.
    OneShot<void(bool)> held = std::move(confirm);
    EXPECT_FALSE(confirm);
    EXPECT_EQ(alerts, 0);
  }
  EXPECT_EQ(alerts, 1);
  EXPECT_EQ(confirms, std::vector<bool>{false});
  EXPECT_EQ(prompts, std::vector<std::optional<std::string>>{std::nullopt});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_FALSE(files[0]);
}

TEST(OneShot, AnAnsweredOrReplacedContinuationAnswersOnlyWhatItWasToldAndAPlainOneNothing) {
  std::vector<std::optional<std::string>> answers;
  auto record = [&](std::optional<std::string> text) { answers.push_back(text); };
  {
    OneShot<void(std::optional<std::string>)> answered(answerIfDropped, record);
    answered(std::string("typed"));
    OneShot<void(std::optional<std::string>)> replaced(answerIfDropped, record);
    // The replaced one is dropped here and answers none; the new one answers when its holder goes.
    replaced = OneShot<void(std::optional<std::string>)>(answerIfDropped, record);
    EXPECT_EQ(answers.size(), 2u);
    OneShot<void(std::optional<std::string>)> plain(record);
  }
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"typed", std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace trelk

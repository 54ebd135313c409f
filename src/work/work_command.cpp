// The daily work command: once a day per user, raise the count, pay the wage, show the title.
#include "work/work_command.h"

#include <string>
#include <utility>

#include "common/numbers.h"
#include "store/daily_record.h"
#include "store/profile_store.h"
#include "work/title_table.h"
#include "work/work_record.h"

namespace work {
namespace {

constexpr char kAlreadyWorkedReply[] =
    "Oh! Sorry! [enter]今天的工作机会已经用完了！请明天再进行工作吧";

// The wage of one work. The reply names it as fixed text ("30W").
constexpr double kWagePerWork = 30;

}  // namespace

common::Reply Work(common::CommandArgs& args) {
  const std::string work_file = WorkFilePath();
  const store::DailyRecord record(work_file, args.sender, kWorkedOnKey);
  if (record.DoneToday()) return common::Reply::Constant(kAlreadyWorkedReply);

  // The wage total is written from a double: a 32-bit total would wrap to a wrong, even
  // negative, stored total once the count passes 71,582,788, and below that count its text is
  // the same as the 32-bit one.
  const double new_count = record.NextCount(kWorkCountKey, "0");
  const std::string new_count_text = common::RealToText(new_count);
  const std::string wage_total_text = common::RealToText(new_count * kWagePerWork);
  record.Write(kWageTotalKey, wage_total_text);
  record.Write(kWorkCountKey, new_count_text);
  record.StampToday();

  const auto titles = ReadTitles(work_file);
  // The operator's work info file may hold a count that decides the title instead.
  const std::optional<int> slot = TitleSlot(common::TextToInteger(
      store::ReadProfileValue(WorkInfoFilePath(), args.sender, kWorkCountKey, new_count_text)));
  if (!slot) return {};

  std::string reply = "[name]，工作成功！[enter]本次工作获得工资30W！[enter]总资产为：";
  reply += wage_total_text;
  reply += "W！[enter]工作次数为：";
  reply += new_count_text;
  reply += "次[enter]当前称号：";
  reply += titles[static_cast<std::size_t>(*slot - 1)];
  return common::Reply::Owned(std::move(reply));
}

}  // namespace work

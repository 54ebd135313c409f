// One user's records read, changed and deleted at one moment with a version check.
#include "host/records/user_record.h"

#include <vector>

#include "common/numbers.h"
#include "host/records/version_hash.h"
#include "pet/pet_record.h"
#include "store/together.h"
#include "work/work_record.h"

namespace robothost::records {
namespace {

// Nothing when the section is absent or lacks the key; otherwise an owned copy, so the record
// outlives the view it was read from.
std::optional<std::string> Copy(const std::optional<store::ProfileSection>& section,
                                std::string_view key) {
  if (!section) return std::nullopt;
  const std::optional<std::string_view> value = section->Value(key);
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::optional<std::string_view> View(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return std::string_view(*value);
}

UserRecord FromView(const store::ProfileFilesView& view, std::string_view qq) {
  UserRecord record;
  record.qq = qq;
  const auto pet = view.Section(pet::PetFilePath(), qq);
  const auto work = view.Section(work::WorkFilePath(), qq);
  const auto info = view.Section(work::WorkInfoFilePath(), qq);
  // The shared sections of names are no user's.
  record.has_pet = pet.has_value() && qq != pet::kLevelSection;
  record.has_work = work.has_value() && qq != work::kTitleSection;
  if (record.has_pet) {
    record.feed_count = Copy(pet, pet::kFeedCountKey);
    record.total = Copy(pet, pet::kTotalKey);
    record.fed_on = Copy(pet, pet::kFedOnKey);
  }
  if (record.has_work) {
    record.work_count = Copy(work, work::kWorkCountKey);
    record.wage_total = Copy(work, work::kWageTotalKey);
  }
  // The info count is read with no section-name exclusion and whatever has_pet and has_work are;
  // on its own it does not make Exists() true.
  record.info_count = Copy(info, work::kWorkCountKey);
  // The version mixes both flags and the six values in this fixed order, absent ones included;
  // reordering them changes every version, so each edit based on an earlier read would come back
  // as kStale.
  VersionHash hash;
  hash.MixFlag(record.has_pet);
  hash.MixFlag(record.has_work);
  for (const auto* value : {&record.feed_count, &record.total, &record.fed_on, &record.work_count,
                            &record.wage_total, &record.info_count}) {
    hash.MixMaybe(*value);
  }
  record.version = hash.Text();
  return record;
}

// Applies `changes` when the user exists and its values are still those of `version`.
EditResult ChangeIf(std::string_view qq, const std::vector<store::ProfileFileChange>& changes,
                    std::string_view version) {
  // found stays kSaved unless the check inside the lock rejects the user; the callback then
  // returns false, the store declines, and nothing is written.
  EditResult found = EditResult::kSaved;
  const store::ProfileChangeResult result =
      store::ChangeProfilesTogether(changes, [&](const store::ProfileFilesView& view) {
        const UserRecord now = FromView(view, qq);
        if (!now.Exists()) {
          found = EditResult::kMissing;
        } else if (now.version != version) {
          found = EditResult::kStale;
        }
        return found == EditResult::kSaved;
      });
  // A missing or stale user takes precedence over the store's result; if the store fails before or
  // after the check, found is still kSaved, and any result but kDone gives kFailed.
  if (found != EditResult::kSaved) return found;
  return result == store::ProfileChangeResult::kDone ? EditResult::kSaved : EditResult::kFailed;
}

}  // namespace

// Each optional here is empty exactly where the record's own field is, and each view points into
// this record's strings.
StoredUser UserRecord::Stored() const {
  StoredUser user;
  user.qq = qq;
  user.has_pet = has_pet;
  user.feed_count = View(feed_count);
  user.total = View(total);
  user.fed_on = View(fed_on);
  user.work_count = View(work_count);
  user.wage_total = View(wage_total);
  user.info_count = View(info_count);
  return user;
}

std::optional<UserRecord> ReadUserRecord(std::string_view qq) {
  // record stays empty when the store cannot run the read, and the caller then gets nothing.
  std::optional<UserRecord> record;
  if (!store::ReadProfilesTogether(pet::PetFilePath(), [&](const store::ProfileFilesView& view) {
        record = FromView(view, qq);
      })) {
    return std::nullopt;
  }
  return record;
}

EditResult SaveUserRecord(std::string_view qq, const UserChange& change, std::string_view version) {
  const std::string section(qq);
  store::ProfileFileChange pet;
  pet.path = pet::PetFilePath();
  store::ProfileFileChange work;
  work.path = work::WorkFilePath();
  const auto write = [&section](store::ProfileFileChange& file, std::string_view key,
                                std::string value) {
    file.writes.push_back({section, std::string(key), std::move(value)});
  };
  // The texts the games write: counts and totals as "%d", the wage total as "%.13g".
  if (change.experience) write(pet, pet::kTotalKey, common::IntegerToText(*change.experience));
  if (change.last_feed) write(pet, pet::kFedOnKey, *change.last_feed);
  if (change.feed_count) write(pet, pet::kFeedCountKey, common::IntegerToText(*change.feed_count));
  if (change.total_wage) write(work, work::kWageTotalKey, common::RealToText(*change.total_wage));
  if (change.work_count)
    write(work, work::kWorkCountKey, common::IntegerToText(*change.work_count));
  // Only files that get a write take part, so an edit of pet values alone leaves the work file
  // untouched; an empty change still runs the existence and version check.
  std::vector<store::ProfileFileChange> changes;
  if (!pet.writes.empty()) changes.push_back(std::move(pet));
  if (!work.writes.empty()) changes.push_back(std::move(work));
  return ChangeIf(qq, changes, version);
}

EditResult DeleteUserRecord(std::string_view qq, std::string_view version) {
  // The section is listed for removal from both files whichever of them holds it; the work info
  // file is not in the list, so its count survives the delete.
  std::vector<store::ProfileFileChange> changes(2);
  changes[0].path = pet::PetFilePath();
  changes[1].path = work::WorkFilePath();
  for (store::ProfileFileChange& change : changes) change.removed_sections = {std::string(qq)};
  return ChangeIf(qq, changes, version);
}

}  // namespace robothost::records

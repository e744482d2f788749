// What the reliability tests share: the dataset and its verifier (written
// once per test binary), the server binary, fresh folders, and the sync
// client's exchanges with short bounds.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "data/contributor_uuid.h"
#include "data/record_table.h"
#include "data/result.h"
#include "server/score_verifier.h"
#include "tests/reliability/server_process.h"

namespace tb::reliability {

inline constexpr uint32_t kLastTarget = 60;

const std::filesystem::path& DatasetDir();
std::shared_ptr<const server::ScoreVerifier> Verifier();

// A launch of the server binary on a fresh data folder under a fresh
// temporary folder (removed at exit).
ServerLaunch FreshLaunch(const std::string& address);

ContributorUuid UuidNumber(uint32_t n);
Status Upload(const std::string& address, uint32_t contributor, const RecordTable& table);
Result<RecordTable> Download(const std::string& address);

// "ok" when SQLite finds the database sound, else its complaint.
std::string IntegrityCheck(const std::filesystem::path& databaseFile);

}  // namespace tb::reliability

#include "sync/sync_client.h"

#include <cstdlib>

namespace tb::sync {

std::string ServerAddress() {
  const char* env = std::getenv(kServerAddressVariable);
  return env && *env ? env : kDefaultServerAddress;
}

// Placeholder until the exchange is implemented: every exchange fails.
Status UploadRecords(const std::string& address, const ContributorUuid&, const RecordTable&,
                     WaitMode) {
  return Failure{Error::ReadFailed, "no exchange with " + address};
}

Result<RecordTable> DownloadRecords(const std::string& address, WaitMode) {
  return Failure{Error::ReadFailed, "no exchange with " + address};
}

}  // namespace tb::sync

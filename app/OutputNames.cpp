// The names of the files the run writes into the destination folder, and their paths.
#include "app/OutputNames.h"

const char kQarxName[] = "Qarx.sqb";
const char kQarxBackupName[] = "Qarx_Backup.sqb";
const char kLorvexName[] = "Lorvex.sqb";
const char kLorvexBackupName[] = "Lorvex_Backup.sqb";
const char kRunLockName[] = ".Zendrik.lock";

namespace {
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif
}  // namespace

std::string OutputPath(const std::string& folder, const char* name) {
  return folder + kSeparator + name;
}

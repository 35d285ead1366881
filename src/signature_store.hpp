// The Outlook signature store: which signatures belong to an address, and their backup.
#pragma once

#include <string>

namespace brimlox {

// APPDATA followed by the signature folder's relative path; ends with a separator.
extern std::string SIGNATURES_DIR;
// TMP_DIR followed by the backup folder's name; ends with a separator.
extern std::string BACKUP_DIR;

// Computes SIGNATURES_DIR and BACKUP_DIR; a Failure when APPDATA is not set.
void init_signature_store();

}  // namespace brimlox

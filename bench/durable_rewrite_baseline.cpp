// The file work a run must do to keep every rendition whole across a power loss, without
// any of its parsing: copy the signature folder to a backup folder, then rewrite every
// rendition (.txt, .htm, .rtf) the way the tool must rewrite it: its bytes to a temporary
// file beside it, that file flushed to the disk, then renamed over the rendition; the
// folder is flushed once at the end. The rewrite writes the same bytes back, so the folder
// is unchanged and the baseline can run again on it.
//
//   durable_rewrite_baseline SIGNATURE_FOLDER BACKUP_FOLDER
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "baseline_files.hpp"

namespace fs = std::filesystem;
using baseline::die;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: durable_rewrite_baseline SIGNATURE_FOLDER BACKUP_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    baseline::copy_tree(folder, argv[2], true);
    std::vector<std::string> renditions;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".txt" || ext == ".htm" || ext == ".rtf"))
            renditions.push_back(entry.path().filename().string());
    }
    std::sort(renditions.begin(), renditions.end());
    for (const std::string& name : renditions) baseline::rewrite(folder, name, true);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) die("cannot flush", folder);
    ::close(dir);
    return 0;
}

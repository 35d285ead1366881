// The least file work of a disclaimer run, signature by signature as a run goes: copy the
// signature's three renditions and its support folder into a backup folder, read the
// disclaimer set's three files, rewrite each rendition through a temporary file beside it
// and a rename over it, delete the backup. No parsing and no flush: what is left of a run's
// time above this is the tool's own. The rewrite writes the same bytes back, so the
// folder is unchanged and the baseline can run again on it.
//
//   least_file_work_baseline SIGNATURE_FOLDER BACKUP_FOLDER DISCLAIMER_BASE
//
// A signature is every NAME.htm of the folder that has NAME.txt and NAME.rtf beside it; its
// support folder is NAME_files, when there is one.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "baseline_files.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRenditions[] = {".txt", ".htm", ".rtf"};

std::vector<std::string> signatures(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".htm") continue;
        const std::string stem = entry.path().stem().string();
        if (fs::is_regular_file(folder + "/" + stem + ".txt") &&
            fs::is_regular_file(folder + "/" + stem + ".rtf"))
            names.push_back(stem);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void read_disclaimer(const std::string& base) {
    for (const char* ext : kRenditions) baseline::read_all(base + ext);
}

void update(const std::string& folder, const std::string& name, const std::string& backup) {
    if (::mkdir(backup.c_str(), 0700) != 0) baseline::die("cannot create", backup);
    for (const char* ext : kRenditions)
        baseline::copy_file(folder + "/" + name + ext, backup + "/" + name + ext, false);
    const std::string support = folder + "/" + name + "_files";
    if (fs::is_directory(support))
        baseline::copy_tree(support, backup + "/" + name + "_files", false);
    for (const char* ext : kRenditions) baseline::rewrite(folder, name + ext, false);
    std::error_code error;
    if (fs::remove_all(backup, error) == static_cast<std::uintmax_t>(-1))
        baseline::die("cannot delete", backup);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(
            stderr,
            "usage: least_file_work_baseline SIGNATURE_FOLDER BACKUP_FOLDER DISCLAIMER_BASE\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<std::string> names = signatures(folder);
    // An empty list is a wrong path in the benchmark, not a fast baseline.
    if (names.empty()) baseline::die("no signature in", folder);
    for (const std::string& name : names) {
        read_disclaimer(argv[3]);
        update(folder, name, argv[2]);
    }
    return 0;
}

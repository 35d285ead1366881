// A signature's update, in the order that a crash or power loss at any moment loses
// nothing, and that never puts older bytes over what another program (Outlook, the user)
// wrote:
//
//  1. read: each rendition with the identity of the file read; the update worked out (a
//     failure of the rules or of an encoding comes before anything is written); one that
//     already holds its update is left alone;
//  2. backup: side by side in the batch's backup folder, a rendition as a further name of
//     its file (a hard link, which lives on as the old file once the new one takes its
//     name) or a copy flushed to the disk where no link can be made; the support folder as
//     links or a copy, neither flushed (the run never writes a support folder);
//  3. staging: the new renditions go to their temporary files at once;
//  4. commit: the backup folder's names and the temporary folder's on the disk, one wait
//     for all temporary files, then each rendition put in place, but only while it is
//     still the file that was read; a write in place (a file with other names, a folder
//     that lets no file be made, a file another program keeps open) is named in the record
//     just before it, with the bytes it writes, and a linked backup becomes a copy first;
//  5. finish: the signature folder's names on the disk, then the backup goes (its record
//     first);
//  6. restore (a failure): what the run wrote of the members not finished goes back, where
//     it still holds what the run wrote; the backup goes once that is on the disk;
//  7. recovery (the next run, after a crash): a rendition the record names is put back
//     only where it shows the interrupted write.
#include "signature_batch.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "errors.hpp"
#include "file_reports.hpp"
#include "logger.hpp"
#include "paths.hpp"
#include "platform.hpp"
#include "rules_images.hpp"
#include "unicode.hpp"

namespace brimlox {

using platform::EntryType;
using platform::FileIdentity;
using Renditions = std::array<std::string, kFormats.size()>;

const Disclaimer& SetDisclaimers::of(std::size_t format) {
    if (taken_[format]) return *taken_[format];
    taken_[format] = kFormats[format].grab(set_[format]);
    if (kFormats[format].format != Format::Htm) return *taken_[format];
    // The pictures beside the set, read once for the run.
    const std::string& set_path = set_[format].path;
    const std::size_t cut = set_path.find_last_of("/\\");
    const std::string folder =
        cut == std::string::npos ? std::string() : set_path.substr(0, cut + 1);
    for (const std::string& source : relative_picture_sources(taken_[format]->lines)) {
        std::string path = folder + picture_path_of(source);
        for (char& c : path)
            if (c == '/' || c == '\\') c = platform::path_separator()[0];
        const std::size_t dot = source.find_last_of("./");
        std::string extension =
            dot != std::string::npos && source[dot] == '.' ? source.substr(dot) : std::string();
        for (char& c : extension) c = static_cast<char>(ascii_lower(c));
        if (extension.size() > 6 || extension.find_first_of("?#%") != std::string::npos)
            extension.clear();
        try {
            pictures_.push_back({source,
                                 kPicturePrefix + std::to_string(pictures_.size() + 1) + extension,
                                 ctx_.fs().read_file(path)});
        } catch (const std::exception& e) {
            BRIM_LOG_AS(Level::Warning, "_grab_disclaimer",
                        format_message("The disclaimer set's picture {} cannot be read ({}). The "
                                       "signatures link it as the set does, and may not show it.",
                                       source, e.what()));
        }
    }
    return *taken_[format];
}

const std::vector<DisclaimerPicture>& SetDisclaimers::pictures() {
    of(index_of(Format::Htm));
    return pictures_;
}

namespace {

constexpr std::size_t kBatchSignatures = 128;
constexpr std::size_t kBatchBytes = std::size_t{8} << 20;

// Each temporary file stays open until the batch's wait.
std::size_t batch_signatures() {
    static const std::size_t count = std::clamp<std::size_t>(
        platform::files_open_at_once() / kFormats.size(), 1, kBatchSignatures);
    return count;
}

// Tells the bytes a run wrote from any others; not meant to stand up to an adversary.
std::uint64_t content_hash(std::string_view bytes) {
    constexpr std::uint64_t kPrime = 0x100000001b3ULL;
    std::uint64_t h = 0xcbf29ce484222325ULL ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, 8);
        h = (h ^ word) * kPrime;
        h ^= h >> 29;
    }
    for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * kPrime;
    return h;
}

struct Fingerprint {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    static Fingerprint of(std::string_view bytes) { return {bytes.size(), content_hash(bytes)}; }
    bool matches(std::string_view bytes) const {
        return bytes.size() == size && content_hash(bytes) == hash;
    }
};

// What a write cut short leaves of `written`: nothing, or its first bytes, the rest of the
// file's length (if any) not yet reached by the data (zeros).
bool cut_short_write_of(std::string_view now, std::string_view written) {
    if (now.size() > written.size()) return false;
    std::size_t same = 0;
    while (same < now.size() && now[same] == written[same]) ++same;
    return std::all_of(now.begin() + static_cast<std::ptrdiff_t>(same), now.end(),
                       [](char c) { return c == '\0'; });
}

SignatureFailure backup_failure(const std::string& name) {
    return {SignatureFailure::Kind::Backup,
            format_message("Will not update Signature '{}': its backup could not be made.", name),
            name};
}

void log_restore_failure(const std::exception& e) {
    BRIM_LOG_AS(Level::Error, "log_restore_failure",
                format_message("Failed to restore backed up Signature. With error: {}", e.what()));
}

// ---- 7's and 4's record of writes in place ---------------------------------------------

// One write in place: the rendition's name in the folder, its bytes before and after.
struct InPlaceEntry {
    std::string name;
    std::optional<Fingerprint> before, after;  // nothing: a record of an older version
};

std::string escape_name(const std::string& name) {
    std::string out;
    for (const char c : name) {
        if (c == '%' || c == '\n' || c == '\r') {
            out += format_message("%{}{}", "0123456789ABCDEF"[(c >> 4) & 0xF],
                                  "0123456789ABCDEF"[c & 0xF]);
        } else {
            out += c;
        }
    }
    return out;
}

// The record in the backup folder: an entry a line, "<size> <hash> <size> <hash> <name>"
// (before, after; hashes in hex), added and on the disk before the write it names, and the
// bytes being written beside it. Older versions wrote the name alone.
class InPlaceRecord {
  public:
    explicit InPlaceRecord(const RunContext& ctx) : ctx_(ctx) {}

    std::string path() const { return ctx_.backup_folder + kInPlaceRecord; }
    std::string written_path(const std::string& name) const {
        return ctx_.backup_folder + kInPlaceRecord + "." + name + ".new";
    }
    const std::vector<InPlaceEntry>& entries() const { return entries_; }

    // The record as a cut-short run left it.
    void load() {
        entries_.clear();
        const std::string text = ctx_.fs().read_file(path());
        std::size_t from = 0;
        while (from < text.size()) {
            const std::size_t end = std::min(text.find('\n', from), text.size());
            const std::string_view line(text.data() + from, end - from);
            from = end + 1;
            if (!line.empty()) entries_.push_back(parse(line));
        }
    }

    // Before `name` is written in place with `after`, holding `before` now: the bytes to be
    // written, then the entry, on the disk. Raises when it cannot: then no write may follow.
    void note(const std::string& name, std::string_view before, std::string_view after) {
        platform::FileSystem& fs = ctx_.fs();
        fs.replace_file(written_path(name), after, log_written_in_place);
        forget(name);
        entries_.push_back({name, Fingerprint::of(before), Fingerprint::of(after)});
        save();
        fs.flush_folder(ctx_.backup_folder);
    }
    void forget(const std::string& name) {
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [&](const InPlaceEntry& e) { return e.name == name; }),
                       entries_.end());
    }
    // The bytes being written to `name`, when the record still has them.
    std::optional<std::string> written(const std::string& name) const {
        try {
            if (ctx_.fs().entry_type(written_path(name)) == EntryType::File)
                return ctx_.fs().read_file(written_path(name));
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    // The record as it stands now on the disk, or removed with what it kept when empty.
    void save() {
        if (entries_.empty()) return remove();
        std::string text;
        for (const InPlaceEntry& e : entries_) {
            if (e.before && e.after) {
                text += format_message("{} {} {} {} ", e.before->size, hex(e.before->hash),
                                       e.after->size, hex(e.after->hash));
            }
            text += escape_name(e.name) + "\n";
        }
        ctx_.fs().replace_file(path(), text, log_written_in_place);
    }
    // The record and the bytes it kept, gone (the record first).
    void remove() {
        platform::FileSystem& fs = ctx_.fs();
        if (fs.entry_type(path()) != EntryType::Missing) fs.remove_tree(path());
        for (const std::string& name : fs.list_folder(ctx_.backup_folder)) {
            const std::string prefix = std::string(kInPlaceRecord) + ".";
            if (name.rfind(prefix, 0) == 0) fs.remove_tree(ctx_.backup_folder + name);
        }
    }

  private:
    static std::string hex(std::uint64_t value) {
        std::string out(16, '0');
        for (int i = 15; i >= 0; --i, value >>= 4) out[i] = "0123456789abcdef"[value & 0xF];
        return out;
    }
    static InPlaceEntry parse(std::string_view line) {
        // Four numbers and the name, or (older versions) the name alone.
        std::vector<std::uint64_t> numbers;
        std::string_view rest = line;
        for (int field = 0; field < 4; ++field) {
            const std::size_t space = rest.find(' ');
            if (space == std::string_view::npos || space == 0) break;
            std::uint64_t value = 0;
            bool number = true;
            for (const char c : rest.substr(0, space)) {
                const int d = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
                if (d < 0 || (field % 2 == 0 && d > 9)) number = false;
                value = value * (field % 2 == 0 ? 10 : 16) + static_cast<std::uint64_t>(d);
            }
            if (!number) break;
            numbers.push_back(value);
            rest.remove_prefix(space + 1);
        }
        if (numbers.size() != 4) return {percent_decode(line), std::nullopt, std::nullopt};
        return {percent_decode(rest), Fingerprint{numbers[0], numbers[1]},
                Fingerprint{numbers[2], numbers[3]}};
    }

    const RunContext& ctx_;
    std::vector<InPlaceEntry> entries_;
};

// A write in place told to `record` before it begins, with the name the backup gives the
// rendition.
platform::InPlaceWrites noted_in(InPlaceRecord& record, const RunContext& ctx) {
    platform::InPlaceWrites writes(log_written_in_place);
    writes.before = [&record, &ctx](const std::string& path, const std::string&,
                                    std::string_view bytes) {
        record.note(path.substr(ctx.signatures_folder.size()), ctx.fs().read_file(path), bytes);
    };
    return writes;
}

// A backed-up file put back whole or not at all, with its times (and on Windows its
// read-only attribute), over `now` (the file as the caller read it, which it must still be).
void put_back_file(const RunContext& ctx, InPlaceRecord& record, const std::string& from,
                   const std::string& to, const platform::FileRead& now) {
    const std::string bytes = ctx.fs().read_file(from);
    if (bytes == now.bytes) return;
    ctx.fs().replace_file(to, bytes, noted_in(record, ctx), now.identity);
    ctx.fs().copy_times(from, to);
}

}  // namespace

// ---- 1. read -----------------------------------------------------------------------------

// A rendition larger than this is not held twice while its update is worked out: it is
// handed over to the update, and read again only where it is still needed (to compare, or
// for the name of the support folder). Word's renditions are far smaller.
constexpr std::size_t kHeldTwiceAtMost = std::size_t{1} << 20;

// A signature's renditions as read and as the update makes them; the pictures of the
// disclaimer its support folder lacks, and those an earlier set put there that this one
// does not show.
struct WorkedOut {
    Renditions now;  // as read, but for those handed over to the update
    Renditions updated;
    std::array<std::size_t, kFormats.size()> size_read{};
    std::array<FileIdentity, kFormats.size()> read{};  // the files read
    std::string support;                               // the support folder's name
    bool support_missing = false;
    std::vector<const DisclaimerPicture*> pictures_to_write;
    std::vector<std::string> pictures_to_remove;  // file names in the support folder

    bool handed_over(std::size_t i) const { return size_read[i] > kHeldTwiceAtMost; }
    bool pictures_change() const {
        return !pictures_to_write.empty() || !pictures_to_remove.empty();
    }
};

namespace {

// The disclaimer's pictures in the signature's support folder: the HTML disclaimer with its
// sources pointed there, and what the folder lacks or holds of an earlier set's.
void plan_pictures(const RunContext& ctx, const Signature& signature,
                   const std::vector<DisclaimerPicture>& pictures, WorkedOut& w,
                   std::optional<Disclaimer>& htm, const Disclaimer& set_htm) {
    platform::FileSystem& fs = ctx.fs();
    w.support = support_folder_name(ctx, signature.name, &w.now[index_of(Format::Htm)]);
    const std::string folder = ctx.signatures_folder + w.support;
    w.support_missing = fs.entry_type(folder) != EntryType::Folder;
    std::vector<std::pair<std::string, std::string>> moved;
    for (const DisclaimerPicture& picture : pictures) {
        moved.emplace_back(picture.source, picture_source_for(w.support, picture.file_name));
        const std::string path = join_path(folder, picture.file_name);
        if (w.support_missing || fs.entry_type(path) != EntryType::File ||
            fs.read_file(path) != picture.bytes)
            w.pictures_to_write.push_back(&picture);
    }
    if (!moved.empty()) htm = Disclaimer(with_picture_sources(set_htm.lines, moved), set_htm.rtf);
    if (w.support_missing) return;
    for (const std::string& name : fs.list_folder(folder)) {
        if (name.rfind(kPicturePrefix, 0) != 0) continue;
        if (std::none_of(pictures.begin(), pictures.end(),
                         [&](const DisclaimerPicture& p) { return p.file_name == name; }))
            w.pictures_to_remove.push_back(name);
    }
}

WorkedOut read_and_work_out(const RunContext& ctx, const Signature& signature,
                            SetDisclaimers& disclaimers, bool& read) {
    WorkedOut w;
    read = false;
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        platform::FileRead file = ctx.fs().read_identified(signature.path(i));
        w.now[i] = std::move(file.bytes);
        w.read[i] = file.identity;
    }
    read = true;
    constexpr std::size_t kHtm = index_of(Format::Htm);
    std::optional<Disclaimer> htm;  // the set's, its pictures pointed into the support folder
    const std::vector<DisclaimerPicture>& pictures = disclaimers.pictures();
    // An earlier set's pictures are the tool's own files, named in the .htm it wrote.
    if (!pictures.empty() || w.now[kHtm].find(kPicturePrefix) != std::string::npos)
        plan_pictures(ctx, signature, pictures, w, htm, disclaimers.of(kHtm));
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        w.size_read[i] = w.now[i].size();
        w.updated[i] = update_rendition(
            kFormats[i].format, w.handed_over(i) ? std::exchange(w.now[i], {}) : w.now[i],
            i == kHtm && htm ? *htm : disclaimers.of(i), signature.path(i));
    }
    return w;
}

// Whether the update would write what the renditions (and the support folder) already hold.
bool already_updated(const RunContext& ctx, const Signature& signature, const WorkedOut& w) {
    if (w.pictures_change()) return false;
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        if (!w.handed_over(i)) {
            if (w.updated[i] != w.now[i]) return false;
        } else if (w.updated[i].size() != w.size_read[i] ||
                   ctx.fs().read_file(signature.path(i)) != w.updated[i]) {
            return false;
        }
    }
    return true;
}

// A signature left alone is written by no replacement of this run, which would take away
// what a run cut short while it wrote the signature otherwise (with another set) left: its
// temporary files go here. Only looked for in a run that finds none; one that cannot be
// removed is left for a later run (Outlook does not read them).
void remove_leftover_temporary_files(const RunContext& ctx, const Signature& signature) noexcept {
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        try {
            const std::string temp = platform::temporary_path_for(signature.path(i));
            if (ctx.fs().entry_type(temp) == EntryType::File) ctx.fs().remove_tree(temp);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace

bool holds_update(const RunContext& ctx, const Signature& signature, SetDisclaimers& disclaimers) {
    bool read = false;
    return already_updated(ctx, signature, read_and_work_out(ctx, signature, disclaimers, read));
}

// What the batch knows of one member.
struct SignatureBatch::Member {
    enum class State {
        Staged,     // not touched: the file is as it was read, or as another program made it
        Uncertain,  // being put in place when that failed: may be old, new or cut short
        Written,    // the new file is in place
    };
    struct Rendition {
        Fingerprint updated;
        State state = State::Staged;
        FileIdentity written;
    };
    Signature signature;
    std::vector<std::string> entries;  // its names in the backup folder
    std::vector<std::string> linked;   // those that are further names of its renditions
    std::array<Rendition, kFormats.size()> renditions;
    std::size_t first = 0;  // its first rendition among the staged files
    bool left = false;      // changed while the run worked: left for the next run
    // The disclaimer's pictures put into its support folder (before its renditions: an
    // .htm never names a picture that is not there), to undo when it is put back.
    std::string support;
    bool made_support = false;
    std::vector<std::pair<std::string, bool>> pictures_written;  // file name, there before
    std::vector<std::string> pictures_removed;
};

SignatureBatch::SignatureBatch(const RunContext& ctx, SetDisclaimers& disclaimers)
    : ctx_(ctx), disclaimers_(disclaimers), limit_(batch_signatures()) {}
SignatureBatch::~SignatureBatch() = default;

bool SignatureBatch::empty() const { return members_.empty() && entries_.empty(); }

bool SignatureBatch::full() const { return members_.size() >= limit_ || bytes_ >= kBatchBytes; }

// What the system refused a larger batch: the next ones hold no more than the members
// written before the refusal.
void SignatureBatch::shrink() {
    limit_ = std::max<std::size_t>(1, std::min(limit_, members_.size()));
}

void SignatureBatch::say_unchanged(const std::string& name) {
    BRIM_LOG_AS(Level::Info, "say_unchanged",
                format_message("Disclaimer already in signature '{}'", name));
}

std::optional<SignatureFailure> SignatureBatch::add(const Signature& signature) {
    const std::string& name = signature.name;
    for (;;) {
        WorkedOut w;
        try {
            bool read = false;
            try {
                w = read_and_work_out(ctx_, signature, disclaimers_, read);
            } catch (const std::exception&) {
                if (read) throw;
                // A rendition that cannot be read cannot be backed up either: the backup
                // says why.
                Member probe{signature, {}, {}, {}, 0, false, {}, false, {}, {}};
                std::string failure;
                if (back_up(probe, nullptr, failure) != Backed::Made) return backup_failure(name);
                return SignatureFailure{
                    SignatureFailure::Kind::Read,
                    format_message("Cannot read the renditions of Signature '{}'.", name), name};
            }
            if (already_updated(ctx_, signature, w)) {
                remove_leftover_temporary_files(ctx_, signature);
                ++unchanged_count_;
                // Said in the run's order, after the members before it.
                if (members_.empty()) {
                    say_unchanged(name);
                } else {
                    unchanged_.emplace_back(members_.size(), name);
                }
                return std::nullopt;
            }
        } catch (const std::exception& e) {
            return SignatureFailure{SignatureFailure::Kind::Update, e.what(), name};
        }
        // Staged below, or the batch in front of it is written and it is tried again.
        const Staging staging = stage(signature, w);
        if (!staging.write_first) return staging.failure;
        shrink();
        if (auto written = write()) return written;
    }
}

// ---- 2. backup, 3. staging --------------------------------------------------------------

// Backs the signature up and stages its new renditions; where the system has resources for
// fewer at once, the batch in front of it is to be written first, then the signature tried
// again.
SignatureBatch::Staging SignatureBatch::stage(const Signature& signature, WorkedOut& w) {
    const std::string& name = signature.name;
    // The support folder's name, where working out the pictures found it already.
    Member member{signature, {}, {}, {}, 0, false, w.support, false, {}, {}};
    std::string failure;
    // The .htm as read names the support folder (one handed over to the update is read
    // again there).
    constexpr std::size_t kHtm = index_of(Format::Htm);
    const std::string* htm = w.handed_over(kHtm) ? nullptr : &w.now[kHtm];
    Backed backed = back_up(member, htm, failure);
    if (backed == Backed::NameTaken) {
        // It shares a name with one of the batch (two .htm naming one support folder): the
        // batch is written first, and the signature's backup starts the next one.
        if (auto written = write()) return {false, written};
        backed = back_up(member, htm, failure);
    }
    if (backed == Backed::ShortOfResources) {
        if (!members_.empty()) return {true, std::nullopt};
        BRIM_LOG_AS(Level::Error, "resources_or_fail",
                    format_message("Failed to create backup of Signature '{}'. With error: {}",
                                   name, failure));
        return {false, backup_failure(name)};
    }
    if (backed != Backed::Made) return {false, backup_failure(name)};
    if (w.pictures_change()) {
        try {
            put_pictures(member, w);
        } catch (const std::exception& e) {
            put_back_pictures(member);
            if (dynamic_cast<const ResourceFailure*>(&e) != nullptr && !members_.empty())
                return {true, std::nullopt};
            return {false, SignatureFailure{SignatureFailure::Kind::Write, e.what(), name}};
        }
    }

    if (!staged_) {
        platform::InPlaceWrites writes(log_written_in_place);
        writes.before = [this](const std::string& path, const std::string& reason,
                               std::string_view bytes) {
            before_write_in_place(path, reason, bytes);
        };
        staged_ = ctx_.fs().stage_files(std::move(writes));
    }
    member.first = staged_->size();
    try {
        for (std::size_t i = 0; i < kFormats.size(); ++i) {
            const std::string entry = name + kFormats[i].extension;
            const unsigned own_links =
                std::count(member.linked.begin(), member.linked.end(), entry) > 0 ? 1 : 0;
            member.renditions[i].updated = Fingerprint::of(w.updated[i]);
            bytes_ += w.updated[i].size();
            staged_->add(signature.path(i), std::move(w.updated[i]), own_links, w.read[i]);
        }
    } catch (const std::exception& e) {
        // Nothing of it is staged; its backup stays beside the others until the batch's goes.
        staged_->drop_from(member.first);
        put_back_pictures(member);
        if (dynamic_cast<const ResourceFailure*>(&e) != nullptr && !members_.empty())
            return {true, std::nullopt};
        return {false, SignatureFailure{SignatureFailure::Kind::Write, e.what(), name}};
    }
    members_.push_back(std::move(member));
    return {};
}

namespace {

// A rendition backed up: a further name of its file where one can be made, else a copy
// on the disk.
void back_up_file(platform::FileSystem& fs, const std::string& from, const std::string& to,
                  const std::string& name, std::vector<std::string>& linked) {
    if (fs.link_file(from, to)) {
        linked.push_back(name);
        return;
    }
    fs.copy_file(from, to);
    fs.flush_file(to);
}

// A support folder backed up: a folder of links where they can be made, else a copy. The
// run never writes a support folder, so nothing of it needs a copy on the disk.
void back_up_folder(platform::FileSystem& fs, const std::string& from, const std::string& to) {
    if (!fs.link_tree(from, to)) fs.copy_tree(from, to);
}

}  // namespace

// The first member's backup goes into a folder made for it, after a leftover backup is
// removed with a WARNING; each further one goes beside, never over one of their names. A
// backup that is not complete is removed (the whole folder, for the first), so that it
// can never be restored over the signature. Never raises.
SignatureBatch::Backed SignatureBatch::back_up(Member& member, const std::string* htm,
                                               std::string& failure) {
    platform::FileSystem& fs = ctx_.fs();
    const std::string& name = member.signature.name;
    const bool beside_others = !entries_.empty();
    std::vector<std::string>& made = member.entries;
    made.clear();
    member.linked.clear();
    // Beside others, a name one of them has is never copied over, and never removed with
    // this one's.
    const auto claim = [&](const std::string& entry) {
        if (beside_others && std::find(entries_.begin(), entries_.end(), entry) != entries_.end())
            return false;
        made.push_back(entry);
        return true;
    };
    Backed outcome = Backed::Failed;
    try {
        if (!beside_others) {
            if (fs.entry_type(ctx_.backup_folder) != EntryType::Missing) {
                LOG_WARNING_AS("_backup_signature",
                               "Previous backup encountered. Will remove it now.");
                fs.remove_tree(ctx_.backup_folder);
            }
            fs.make_private_folder(ctx_.backup_folder);
        }
        bool own_names = true;
        for (std::size_t i = 0; i < kFormats.size() && own_names; ++i) {
            const std::string entry = name + kFormats[i].extension;
            own_names = claim(entry);
            if (own_names)
                back_up_file(fs, member.signature.path(i), ctx_.backup_folder + entry, entry,
                             member.linked);
        }
        if (own_names) {
            const std::string support =
                member.support.empty() ? support_folder_name(ctx_, name, htm) : member.support;
            if (fs.entry_type(ctx_.signatures_folder + support) == EntryType::Missing) {
                // Signatures made by scripts often have none; nothing is wrong with them.
                LOG_DEBUG_AS("_backup_signature",
                             format_message(
                                 "Signature '{}' has no support folder {}. Backed up without one.",
                                 name, ctx_.signatures_folder + support));
            } else if ((own_names = claim(support))) {
                back_up_folder(fs, ctx_.signatures_folder + support, ctx_.backup_folder + support);
            }
        }
        if (own_names) {
            entries_.insert(entries_.end(), made.begin(), made.end());
            return Backed::Made;
        }
        // Not a failure: this one waits for a backup folder of its own.
        outcome = Backed::NameTaken;
    } catch (const ResourceFailure& e) {
        outcome = Backed::ShortOfResources;
        failure = e.what();
    } catch (const std::exception& e) {
        LOG_ERROR_AS("_backup_signature",
                     format_message("Failed to create backup of Signature '{}'. With error: {}",
                                    name, e.what()));
    }
    if (outcome == Backed::NameTaken) made.pop_back();  // the name taken is another's
    // Half a backup, restored, would put back part of the signature over the rest: it goes.
    if (!beside_others) {
        remove_backup();
    } else {
        discard_backup(made);
    }
    made.clear();
    member.linked.clear();
    return outcome;
}

void SignatureBatch::discard_backup(const std::vector<std::string>& made) {
    for (const std::string& entry : made) {
        try {
            if (ctx_.fs().entry_type(ctx_.backup_folder + entry) != EntryType::Missing)
                ctx_.fs().remove_tree(ctx_.backup_folder + entry);
        } catch (const std::exception& e) {
            LOG_ERROR_AS(
                "_backup_signature",
                format_message("Failed to clear Signature backup directory. With error: {}",
                               e.what()));
        }
    }
}

// The disclaimer's pictures into the support folder (made where it is missing), each whole
// (a replacement), and an earlier set's taken away; each step noted for put_back_pictures.
void SignatureBatch::put_pictures(Member& member, const WorkedOut& w) {
    platform::FileSystem& fs = ctx_.fs();
    const std::string folder = ctx_.signatures_folder + w.support;
    if (w.support_missing) {
        fs.make_private_folder(folder);
        member.made_support = true;
    }
    for (const DisclaimerPicture* picture : w.pictures_to_write) {
        const std::string path = join_path(folder, picture->file_name);
        const bool there = fs.entry_type(path) == EntryType::File;
        member.pictures_written.emplace_back(picture->file_name, there);
        fs.replace_file(path, picture->bytes, log_written_in_place);
    }
    for (const std::string& name : w.pictures_to_remove) {
        member.pictures_removed.push_back(name);
        fs.remove_tree(join_path(folder, name));
    }
}

// The support folder as it was: the pictures put there removed, or put back from the backup
// where the folder had them (an earlier run's of the same name), those taken away put back.
bool SignatureBatch::put_back_pictures(Member& member) noexcept {
    platform::FileSystem& fs = ctx_.fs();
    const std::string folder = ctx_.signatures_folder + member.support;
    const std::string backup = ctx_.backup_folder + member.support;
    bool complete = true;
    const auto put_back_kept = [&](const std::string& name) {
        const std::string kept = join_path(backup, name);
        fs.replace_file(join_path(folder, name), fs.read_file(kept), log_written_in_place);
        fs.copy_times(kept, join_path(folder, name));
    };
    for (const auto& [name, there] : member.pictures_written) {
        try {
            if (there) {
                put_back_kept(name);
            } else if (fs.entry_type(join_path(folder, name)) != EntryType::Missing) {
                fs.remove_tree(join_path(folder, name));
            }
        } catch (const std::exception& e) {
            log_restore_failure(e);
            complete = false;
        }
    }
    for (const std::string& name : member.pictures_removed) {
        try {
            put_back_kept(name);
        } catch (const std::exception& e) {
            log_restore_failure(e);
            complete = false;
        }
    }
    if (member.made_support && complete) {
        try {
            fs.remove_tree(folder);
        } catch (const std::exception& e) {
            log_restore_failure(e);
            complete = false;
        }
    }
    member.pictures_written.clear();
    member.pictures_removed.clear();
    member.made_support = false;
    return complete;
}

// ---- 4. commit ---------------------------------------------------------------------------

// Just before a rendition is written in place: a link in the backup would be written along
// with the file, so the backup takes a copy of the old bytes, on the disk; then the record
// names the write, with the bytes about to be written. Raises when it cannot: the write
// does not happen.
void SignatureBatch::before_write_in_place(const std::string& path, const std::string&,
                                           std::string_view bytes) {
    platform::FileSystem& fs = ctx_.fs();
    const std::string entry = path.substr(ctx_.signatures_folder.size());
    for (Member& member : members_) {
        const auto link = std::find(member.linked.begin(), member.linked.end(), entry);
        if (link == member.linked.end()) continue;
        fs.remove_tree(ctx_.backup_folder + entry);
        member.linked.erase(link);
        fs.copy_file(path, ctx_.backup_folder + entry);
        fs.flush_file(ctx_.backup_folder + entry);
    }
    // The entries of the batch's writes in place so far, with this one.
    InPlaceRecord record(ctx_);
    if (fs.entry_type(record.path()) == EntryType::File) record.load();
    record.note(entry, fs.read_file(path), bytes);
}

std::optional<SignatureFailure> SignatureBatch::write() {
    if (members_.empty()) {
        // Backups of signatures that never joined (their staging failed) go.
        staged_.reset();
        if (!entries_.empty() && remove_backup()) entries_.clear();
        return std::nullopt;
    }
    std::unique_ptr<platform::StagedFiles> staged = std::move(staged_);
    bytes_ = 0;
    const auto failed = [](const std::exception& e, const std::string& name) {
        return SignatureFailure{SignatureFailure::Kind::Write, e.what(), name};
    };
    try {
        // The backup on the disk before anything it protects is written: its copies were
        // flushed as they were made, its names and the folder's own go now.
        ctx_.fs().flush_folder(ctx_.backup_folder);
        ctx_.fs().flush_folder(ctx_.temp_folder);
        staged->wait();
    } catch (const std::exception& e) {
        return failed(e, members_.front().signature.name);
    }
    for (std::size_t m = 0; m < members_.size(); ++m) {
        Member& member = members_[m];
        std::size_t i = 0;
        try {
            for (; i < kFormats.size(); ++i) {
                member.renditions[i].state = Member::State::Uncertain;
                member.renditions[i].written = staged->commit(member.first + i);
                member.renditions[i].state = Member::State::Written;
            }
        } catch (const FileChanged& e) {
            // Saved by another program since it was read: that save stays, and so must the
            // rest of the signature as it was.
            member.renditions[i].state = Member::State::Staged;
            member.left = true;
            changed_.push_back(member.signature.name);
            if (!put_back(member)) {
                finish(m);
                return SignatureFailure{
                    SignatureFailure::Kind::Write,
                    format_message("Signature '{}' changed while the run worked ({}), and what "
                                   "the run had written of it could not all be put back.",
                                   member.signature.name, e.what()),
                    member.signature.name};
            }
            BRIM_LOG_AS(Level::Warning, "write",
                        format_message("Signature '{}' changed while the run worked ({}). What "
                                       "the run had written of it was put back; the next run "
                                       "updates it.",
                                       member.signature.name, e.what()));
        } catch (const std::exception& e) {
            finish(m);
            return failed(e, members_.front().signature.name);
        }
    }
    try {
        ctx_.fs().flush_folder(ctx_.signatures_folder);
    } catch (const std::exception& e) {
        return failed(e, members_.front().signature.name);
    }
    // ---- 5. finish
    staged.reset();
    remove_backup();
    entries_.clear();
    finish(members_.size());
    return std::nullopt;
}

// The first `count` members are done: said, and no longer restored. The unchanged
// signatures in front of the first member not done are said in their places.
void SignatureBatch::finish(std::size_t count) {
    std::size_t said = 0;
    const auto say_up_to = [&](std::size_t members_before) {
        for (; said < unchanged_.size() && unchanged_[said].first <= members_before; ++said)
            say_unchanged(unchanged_[said].second);
    };
    for (std::size_t i = 0; i < count; ++i) {
        say_up_to(i);
        if (members_[i].left) continue;
        LOG_INFO(format_message("Disclaimer set in signature '{}'", members_[i].signature.name));
        updated_names_.push_back(members_[i].signature.name);
        ++updated_;
    }
    say_up_to(count);
    unchanged_.erase(unchanged_.begin(), unchanged_.begin() + static_cast<std::ptrdiff_t>(said));
    for (auto& u : unchanged_) u.first -= count;
    members_.erase(members_.begin(), members_.begin() + static_cast<std::ptrdiff_t>(count));
}

bool SignatureBatch::remove_backup() noexcept {
    try {
        if (ctx_.fs().entry_type(ctx_.backup_folder) != EntryType::Missing) {
            // The record first: a backup that cannot be removed whole must not send the
            // next run to put back renditions that were written in full.
            const std::string record = ctx_.backup_folder + kInPlaceRecord;
            if (ctx_.fs().entry_type(record) != EntryType::Missing) ctx_.fs().remove_tree(record);
            ctx_.fs().remove_tree(ctx_.backup_folder);
        }
        return true;
    } catch (const std::exception& e) {
        LOG_ERROR_AS(
            "_clear_backup",
            format_message("Failed to clear Signature backup directory. With error: {}", e.what()));
        return false;
    }
}

// ---- 6. restore --------------------------------------------------------------------------

// Puts back what the run wrote of the member, where the file still holds it (a file
// another program saved since stays as it is); the renditions the run did not touch, and
// the support folder, which it never writes, stay as they are. False when one could not be
// put back.
bool SignatureBatch::put_back(Member& member) {
    platform::FileSystem& fs = ctx_.fs();
    InPlaceRecord record(ctx_);
    bool complete = put_back_pictures(member);
    try {
        if (fs.entry_type(record.path()) == EntryType::File) record.load();
    } catch (const std::exception& e) {
        log_restore_failure(e);
        return false;
    }
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        Member::Rendition& r = member.renditions[i];
        if (r.state == Member::State::Staged) continue;
        const std::string entry = member.signature.name + kFormats[i].extension;
        const std::string& path = member.signature.path(i);
        try {
            if (fs.identity(path) == std::nullopt) {
                BRIM_LOG_AS(
                    Level::Warning, "restore",
                    format_message("{} was removed while the run worked. Left it so.", path));
                continue;
            }
            const platform::FileRead now = fs.read_identified(path);
            bool ours = (r.state == Member::State::Written && now.identity == r.written) ||
                        r.updated.matches(now.bytes);
            if (!ours && r.state == Member::State::Uncertain) {
                const std::optional<std::string> writing = record.written(entry);
                ours = now.bytes.empty() || (writing && cut_short_write_of(now.bytes, *writing));
            }
            if (!ours) {
                if (fs.read_file(ctx_.backup_folder + entry) != now.bytes) {
                    BRIM_LOG_AS(
                        Level::Warning, "restore",
                        format_message("{} changed while the run worked. Left it as it is.", path));
                }
                continue;
            }
            put_back_file(ctx_, record, ctx_.backup_folder + entry, path, now);
            r.state = Member::State::Staged;
        } catch (const FileChanged&) {
            BRIM_LOG_AS(Level::Warning, "restore",
                        format_message("{} changed while the run worked. Left it as it is.", path));
        } catch (const std::exception& e) {
            log_restore_failure(e);
            complete = false;
        }
    }
    return complete;
}

bool SignatureBatch::restore() {
    // Temporary files not yet renamed go first: they are never put in place.
    staged_.reset();
    bool complete = true;
    for (Member& m : members_) {
        const bool wrote = std::any_of(
            m.renditions.begin(), m.renditions.end(),
            [](const Member::Rendition& r) { return r.state != Member::State::Staged; });
        if (!put_back(m)) {
            BRIM_LOG_AS(Level::Error, "restore",
                        format_message("Signature '{}' could not be put back completely.",
                                       m.signature.name));
            complete = false;
        } else if (wrote) {
            BRIM_LOG_AS(Level::Warning, "restore",
                        format_message("Signature '{}' was put back as it was before the run.",
                                       m.signature.name));
        } else {
            BRIM_LOG_AS(Level::Warning, "restore",
                        format_message("Signature '{}' was left as it was.", m.signature.name));
        }
    }
    for (const auto& u : unchanged_) say_unchanged(u.second);
    unchanged_.clear();
    // The backup goes only once what was put back is on the disk.
    try {
        ctx_.fs().flush_folder(ctx_.signatures_folder);
    } catch (const std::exception& e) {
        LOG_ERROR_AS("set_disclaimer", e.what());
        complete = false;
    }
    if (complete) {
        remove_backup();
    } else {
        // What is whole again needs no putting back after a crash: the record keeps the rest.
        try {
            InPlaceRecord record(ctx_);
            if (ctx_.fs().entry_type(record.path()) == EntryType::File) {
                record.load();
                const std::vector<InPlaceEntry> entries = record.entries();
                for (const InPlaceEntry& e : entries) {
                    const std::string path = ctx_.signatures_folder + e.name;
                    const std::string now =
                        ctx_.fs().identity(path) ? ctx_.fs().read_file(path) : std::string();
                    if ((e.after && e.after->matches(now)) || (e.before && e.before->matches(now)))
                        record.forget(e.name);
                }
                record.save();
            }
        } catch (const std::exception& e) {
            log_restore_failure(e);
        }
        LOG_ERROR_AS("set_disclaimer",
                     format_message("The signature could not be put back completely. Its backup "
                                    "is kept in {}: copy its contents into {} to restore it by "
                                    "hand.",
                                    ctx_.backup_folder, ctx_.signatures_folder));
    }
    members_.clear();
    entries_.clear();
    return complete;
}

// ---- 7. recovery -------------------------------------------------------------------------

bool has_interrupted_writes(const RunContext& ctx) noexcept {
    try {
        return ctx.fs().entry_type(ctx.backup_folder) == EntryType::Folder &&
               ctx.fs().entry_type(ctx.backup_folder + kInPlaceRecord) == EntryType::File;
    } catch (const std::exception&) {
        return true;  // the recovery says what is wrong
    }
}

bool recover_interrupted_writes(const RunContext& ctx) noexcept {
    platform::FileSystem& fs = ctx.fs();
    InPlaceRecord record(ctx);
    try {
        if (fs.entry_type(ctx.backup_folder) != EntryType::Folder ||
            fs.entry_type(record.path()) != EntryType::File)
            return true;
        record.load();
    } catch (const std::exception& e) {
        log_restore_failure(e);
        return false;
    }
    constexpr const char* kShownAs = "_recover_interrupted_writes";
    bool complete = true;
    const std::vector<InPlaceEntry> entries = record.entries();
    for (const InPlaceEntry& e : entries) {
        const std::string path = ctx.signatures_folder + e.name;
        const std::string backup = ctx.backup_folder + e.name;
        try {
            if (fs.entry_type(backup) == EntryType::Missing) {
                record.forget(e.name);
                continue;
            }
            if (!fs.identity(path)) {
                BRIM_LOG_AS(Level::Warning, kShownAs,
                            format_message("An earlier run was cut short while it wrote {} in "
                                           "place; it has been removed since. Left it so.",
                                           path));
                record.forget(e.name);
                continue;
            }
            const platform::FileRead now = fs.read_identified(path);
            // Whole with the bytes being written: done. Otherwise it goes back only where it
            // shows the write cut short; the old bytes need nothing (an earlier write of the
            // same file may have been cut short too, so "before" proves nothing).
            const bool done =
                (e.after && e.after->matches(now.bytes)) || fs.read_file(backup) == now.bytes;
            const std::optional<std::string> writing = record.written(e.name);
            const bool cut_short = !done && (now.bytes.empty() ||
                                             (writing && cut_short_write_of(now.bytes, *writing)));
            if (cut_short) {
                put_back_file(ctx, record, backup, path, now);
                BRIM_LOG_AS(Level::Warning, kShownAs,
                            format_message("An earlier run was cut short while it wrote {} in "
                                           "place. Put it back from the backup in {}.",
                                           path, ctx.backup_folder));
            } else if (!done) {
                BRIM_LOG_AS(Level::Warning, kShownAs,
                            format_message("An earlier run was cut short while it wrote {} in "
                                           "place; it has been changed since. Left it as it is.",
                                           path));
            }
            record.forget(e.name);
        } catch (const FileChanged&) {
            BRIM_LOG_AS(Level::Warning, kShownAs,
                        format_message("An earlier run was cut short while it wrote {} in place; "
                                       "it has been changed since. Left it as it is.",
                                       path));
            record.forget(e.name);
        } catch (const std::exception& failure) {
            log_restore_failure(failure);
            complete = false;
        }
    }
    try {
        if (complete) {
            fs.flush_folder(ctx.signatures_folder);
            record.remove();
            fs.flush_folder(ctx.backup_folder);
            return true;
        }
        record.save();
    } catch (const std::exception& e) {
        log_restore_failure(e);
    }
    BRIM_LOG_AS(
        Level::Error, kShownAs,
        format_message(
            "The renditions an earlier run was writing in place could not all be put back. The "
            "backup is kept in {}: copy its contents into {} to restore them by hand.",
            ctx.backup_folder, ctx.signatures_folder));
    return false;
}

}  // namespace brimlox

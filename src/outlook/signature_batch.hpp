// A signature's update as one unit: its renditions read and worked out, backed up, staged,
// put in place, and put back when the update cannot be finished; signatures are written
// in batches that share one wait for the disk and one backup folder. The order of every
// step against a crash at any moment is in signature_batch.cpp, one step after the other.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_system.hpp"
#include "rules.hpp"
#include "run_context.hpp"
#include "signature_store.hpp"

namespace brimlox {

// The disclaimer set's three files, in the order of kFormats, read once per run.
using DisclaimerSet = std::array<DisclaimerFile, kFormats.size()>;

// A picture the set's HTML disclaimer shows from a file beside the set: copied into each
// signature's support folder under a name of the tool's own (kPicturePrefix and a number),
// its source pointed there.
struct DisclaimerPicture {
    std::string source;     // as the set's disclaimer writes it
    std::string file_name;  // in a signature's support folder
    std::string bytes;
};
inline constexpr const char* kPicturePrefix = "brimtool-disclaimer-";

// Each format's disclaimer, taken from the set at the first signature that needs it (where
// a set the rules cannot use fails) and kept for the others; with the HTML disclaimer, the
// pictures it shows (one that cannot be read is said at WARNING and left as the set links it).
class SetDisclaimers {
  public:
    SetDisclaimers(const RunContext& ctx, const DisclaimerSet& set) : ctx_(ctx), set_(set) {}
    const Disclaimer& of(std::size_t format);
    const std::vector<DisclaimerPicture>& pictures();

  private:
    const RunContext& ctx_;
    const DisclaimerSet& set_;
    std::array<std::optional<Disclaimer>, kFormats.size()> taken_;
    std::vector<DisclaimerPicture> pictures_;
};

// Why a signature could not be updated, and which one: a value the run decides on.
struct SignatureFailure {
    enum class Kind {
        Update,  // the rules or an encoding: nothing of it was written
        Read,    // a rendition could not be read
        Backup,  // its backup could not be made: nothing of it was written
        Write,   // putting the batch in place failed (a rename, a flush, a write in place)
    };
    Kind kind;
    std::string message;
    std::string signature;
};

// Whether the signature already holds what its update would write (nothing is written);
// a Failure where the update cannot be worked out or a rendition cannot be read.
bool holds_update(const RunContext& ctx, const Signature& signature, SetDisclaimers& disclaimers);

// The file in the backup folder that names each rendition being written in place, with
// the sizes and hashes of its bytes before and after, added to the disk just before the
// write; beside it, the bytes being written (kInPlaceRecord + "." + name + ".new"). A run
// that finds it puts back what shows an interrupted write, and nothing else.
inline constexpr const char* kInPlaceRecord = "brimtool-in-place.lst";

struct WorkedOut;  // a signature's renditions as read and as its update makes them

// Signatures backed up and worked out, written together with one wait for the disk (a
// journal commit costs more than the whole file work of a signature). The backup folder
// holds the backups of exactly these. A batch ends at a number of signatures (fewer where
// the process may open fewer files) or of bytes; where it meets a full disk, a quota or
// the limit of open files, the members before the one that met it are written, and the
// run goes on in batches no larger than that, down to one signature.
class SignatureBatch {
  public:
    SignatureBatch(const RunContext& ctx, SetDisclaimers& disclaimers);
    ~SignatureBatch();
    SignatureBatch(const SignatureBatch&) = delete;
    SignatureBatch& operator=(const SignatureBatch&) = delete;

    // The signature read and worked out; unless it already holds its update, backed up
    // and staged. The batch is written first where it is full, or cannot take the
    // signature for want of resources or for a name its backup shares. The failure that
    // ends the run, if any: the members before it are still to be written (write).
    std::optional<SignatureFailure> add(const Signature& signature);
    bool full() const;
    // Puts every member in place, then removes the backup. A member one of whose renditions
    // changed while the run worked (another program saved it) gets back what was written of
    // it and is left for the next run (changed()); the others go on. A failure leaves the
    // members not finished to restore().
    std::optional<SignatureFailure> write();
    // After a failure: puts back what was written of the members not finished, never over
    // what another program wrote since; the backup goes once that is on the disk, else it
    // is kept and the log says where. False when something could not be put back.
    bool restore();

    std::size_t updated() const { return updated_; }
    const std::vector<std::string>& updated_names() const { return updated_names_; }
    std::size_t unchanged() const { return unchanged_count_; }
    // The signatures left for the next run because they changed while the run worked.
    const std::vector<std::string>& changed() const { return changed_; }
    // Whether nothing of this batch is in the backup folder.
    bool empty() const;

    struct Member;

  private:
    enum class Backed { Made, NameTaken, ShortOfResources, Failed };

    // What staging a signature came to: staged (nothing), the batch in front of it to be
    // written first, or the failure that ends the run.
    struct Staging {
        bool write_first = false;
        std::optional<SignatureFailure> failure;
    };
    Staging stage(const Signature& signature, WorkedOut& worked_out);
    Backed back_up(Member& member, const std::string* htm, std::string& failure);
    void discard_backup(const std::vector<std::string>& made);
    void before_write_in_place(const std::string& path, const std::string& reason,
                               std::string_view bytes);
    void put_pictures(Member& member, const WorkedOut& w);
    bool put_back_pictures(Member& member) noexcept;
    bool put_back(Member& member);
    void finish(std::size_t count);
    void say_unchanged(const std::string& name);
    void shrink();
    bool remove_backup() noexcept;

    const RunContext& ctx_;
    SetDisclaimers& disclaimers_;
    std::size_t limit_;
    std::vector<Member> members_;
    std::unique_ptr<platform::StagedFiles> staged_;  // the members' renditions on their way
    std::size_t bytes_ = 0;                          // of the renditions staged
    std::vector<std::string> entries_;               // what the backups put into the backup folder
    // Signatures left as they are, each after the number of members in front of it.
    std::vector<std::pair<std::size_t, std::string>> unchanged_;
    std::vector<std::string> changed_;
    std::vector<std::string> updated_names_;
    std::size_t updated_ = 0;
    std::size_t unchanged_count_ = 0;
};

// A backup left by a run that was cut short (a crash, a power loss) while it wrote
// renditions in place: each rendition its record names is put back from the backup when
// it shows the interrupted write (empty, or a prefix of the bytes being written); one that
// holds those bytes whole is done; one that holds anything else (edited since) or is gone
// (deleted since) is left as it is, with a WARNING naming it. Then the record goes; the
// backup itself stays as any leftover does. False (logged at ERROR) when one could not be
// put back: then the backup and the record of what is still to put back stay.
bool recover_interrupted_writes(const RunContext& ctx) noexcept;
// Whether a backup holds such a record (the recovery will write); never fails.
bool has_interrupted_writes(const RunContext& ctx) noexcept;

}  // namespace brimlox

// The editable form of a file that the skeleton edits share: the joints in
// file order with their channel kinds and first motion column, and a motion
// array of the same layout that becomes the result's.
#ifndef KINETRA_ANIMATION_SKELETON_EDIT_EDIT_RECORD_H
#define KINETRA_ANIMATION_SKELETON_EDIT_EDIT_RECORD_H

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data_access/bvh_file.h"
#include "data_objects/bvh_token.h"

namespace Kinetra_Animation {
namespace skeleton_edit {

struct EditJoint {
    std::string name;  // "End_Site" for end sites
    int parent = -1;   // index in EditRecord::joints, -1 for a root
    int tree = 0;      // the ROOT block's ordinal
    bool endSite = false;
    std::array<double, 3> offset{0.0, 0.0, 0.0};
    // Column of the first channel within a frame; the joint owns
    // columnCount columns from there, and kinds names them (a tolerant read
    // may list fewer or more kinds than columns).
    int firstColumn = -1;
    int columnCount = 0;
    std::vector<Kinetra_DataObjects::BvhToken> kinds;
};

struct EditRecord {
    std::vector<EditJoint> joints;  // file order: each parent before its children
    int frameCount = -1;            // -1 without a MOTION section
    int stride = -1;
    float frameTime = 0.0f;
    std::unique_ptr<float[]> motion;  // frameCount x stride, null without motion
    // The file's own motion where it was loaded without a copy: read only.
    const float* borrowed = nullptr;

    const float* values() const { return motion ? motion.get() : borrowed; }
    bool hasMotion() const { return values() != nullptr && frameCount > 0; }
    float* frame(int f) { return motion.get() + static_cast<std::size_t>(f) * static_cast<std::size_t>(stride); }
    const float* frame(int f) const {
        return values() + static_cast<std::size_t>(f) * static_cast<std::size_t>(stride);
    }
    // The column of joint j's channel of `kind`, or -1.
    int column(int j, Kinetra_DataObjects::BvhToken kind) const;
    // The children of joint j, in file order.
    std::vector<int> children(int j) const;
};

// The joints and a copy of the motion of `file` (made on `threads`
// threads, 0 one per core), or without `copyMotion` the file's motion
// borrowed (throws BvhSkeletonError where they make no skeleton). With
// `refuseNonFinite` (the edit's name), the copy is looked through as it is
// made, and FirstNonFinite's error thrown for a NaN or infinite value.
EditRecord loadRecord(const Kinetra_DataAccess::BvhFile& file, bool copyMotion = true, unsigned threads = 0,
                      const char* refuseNonFinite = nullptr);
// Gives `record` its own copy of `size` motion values from `from` (its
// frames and any values after them), made on `threads` threads (0 one per
// core), each of which then calls `alsoOnFrames(begin, end)` for its frames
// where it is given, while they are in the cache. With `refuseNonFinite`,
// the copy is looked through too, and FirstNonFinite's error thrown once
// every thread is done.
void copyMotion(EditRecord& record, const float* from, std::size_t size, unsigned threads,
                const char* refuseNonFinite = nullptr, const std::function<void(int, int)>& alsoOnFrames = nullptr);
// A file in closing order with ids and channel offsets in file order; the
// record's motion array becomes the file's.
Kinetra_DataAccess::BvhFile storeRecord(EditRecord record);

// The first frame holding a NaN or an infinite value among the frame
// ranges that threads look through, each its own; the clip's first is the
// least of theirs.
class FirstNonFinite {
public:
    explicit FirstNonFinite(int frameCount) : first_(frameCount), none_(frameCount) {}
    // Looks through frames begin .. end - 1 of `motion` (frame 0's first
    // value), `stride` floats apart.
    void scan(const float* motion, std::size_t stride, int begin, int end);
    // Throws BvhSkeletonEditError "<what>: frame F of joint 'J' holds NaN
    // (or an infinite value) ..." for the frame found, naming its first such
    // value's joint.
    void throwIfFound(const EditRecord& record, const char* what) const;

private:
    std::mutex mutex_;
    int first_;
    int none_;
};

// 0, 1, 2 for Xposition ... Zposition and Xrotation ... Zrotation; -1 else.
int positionAxis(Kinetra_DataObjects::BvhToken kind);
int rotationAxis(Kinetra_DataObjects::BvhToken kind);
Kinetra_DataObjects::BvhToken positionKind(int axis);
Kinetra_DataObjects::BvhToken rotationKind(int axis);

}  // namespace skeleton_edit
}  // namespace Kinetra_Animation

#endif  // KINETRA_ANIMATION_SKELETON_EDIT_EDIT_RECORD_H

// Motions at another frame rate, cut, and joined.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "animation/bvh_motion_edits.h"
#include "common/worker_pool.h"
#include "edit/motion_layout.h"
#include "rotation/rotation_math.h"
#include "rotation/rotation_vector.h"

namespace Kinetra_Animation {

using Kinetra_DataAccess::BvhFile;
using Kinetra_DataObjects::BvhToken;

namespace {

// How the columns of one joint are interpolated.
struct Slerped {
    int columns[3];  // the three rotation columns, in channel order
    rotation::Axes axes;
    int joint;
};

// Where output frame k falls among the source frames: k x ratio, the
// ratio held as p / q where a simple fraction is near enough: within a
// millionth of it, or moving no output time over `frames` source frames by
// more than a thousandth of a frame (frame times written with six digits,
// 0.033333 for 1/30, are a ratio of 2 to 1/60).
class Timeline {
public:
    Timeline(double ratio, std::int64_t frames) : ratio_(ratio) {
        const double span = static_cast<double>(std::max<std::int64_t>(frames - 1, 1)) / ratio;
        const double tolerance = std::max(1e-6 * ratio, 1e-3 / span);
        // Continued fractions: the first convergent near enough.
        double x = ratio;
        std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
        for (int step = 0; step < 40; ++step) {
            const double whole = std::floor(x);
            if (whole > 1e12) break;
            const std::int64_t a = static_cast<std::int64_t>(whole);
            const std::int64_t p2 = a * p1 + p0, q2 = a * q1 + q0;
            if (q2 > 1000000) break;
            p0 = p1;
            q0 = q1;
            p1 = p2;
            q1 = q2;
            if (p1 > 0 && std::abs(static_cast<double>(p1) / static_cast<double>(q1) - ratio) <= tolerance) {
                p_ = p1;
                q_ = q1;
                return;
            }
            const double rest = x - whole;
            if (rest <= 0) break;
            x = 1 / rest;
        }
    }

    // Output frames over a source of `frames` frames.
    std::int64_t frameCount(std::int64_t frames) const {
        if (frames <= 0) return 0;
        if (p_ > 0) return (frames - 1) * q_ / p_ + 1;
        return static_cast<std::int64_t>(std::floor(static_cast<double>(frames - 1) / ratio_ + 1e-6)) + 1;
    }

    // Output frame k: source frame `at`, the fraction `part` of the way to
    // the next; part 0 exactly where the times coincide.
    void locate(std::int64_t k, std::int64_t& at, double& part) const {
        if (p_ > 0) {
            const std::int64_t numerator = k * p_;
            at = numerator / q_;
            part = static_cast<double>(numerator % q_) / static_cast<double>(q_);
            return;
        }
        const double s = static_cast<double>(k) * ratio_;
        const double nearest = std::nearbyint(s);
        if (std::abs(s - nearest) <= 1e-6) {
            at = static_cast<std::int64_t>(nearest);
            part = 0;
            return;
        }
        at = static_cast<std::int64_t>(std::floor(s));
        part = s - static_cast<double>(at);
    }

private:
    double ratio_;
    std::int64_t p_ = 0, q_ = 0;
};

std::string numberText(double value) {
    std::ostringstream text;
    text.precision(9);
    text << value;
    return text.str();
}

}  // namespace

BvhFile resample(const BvhFile& file, double frameTime, unsigned threads) {
    edit::requireMotion(file, "resample");
    edit::requireFrameTime(frameTime, "resample");
    const double sourceTime = static_cast<double>(file.frameTime());
    if (!(std::isfinite(sourceTime) && sourceTime > 0))
        throw BvhEditError("Cannot resample: the file's frame time is " + numberText(sourceTime) +
                           ", not more than 0 seconds");
    const BvhSkeleton skeleton = skeletonOf(file);
    const Timeline timeline(frameTime / sourceTime, file.frameCount());
    const std::int64_t outFrames = timeline.frameCount(file.frameCount());
    const std::size_t stride = static_cast<std::size_t>(file.stride());
    if (outFrames > INT_MAX || (stride > 0 && static_cast<std::uint64_t>(outFrames) > SIZE_MAX / 4 / stride))
        throw BvhEditError("Cannot resample to " + numberText(frameTime) +
                           " seconds per frame: " + std::to_string(outFrames) + " frames are too many");

    // Each column's way of interpolation.
    enum Way { Linear, Angle, Quaternion };
    std::vector<Way> way(stride, Linear);
    std::vector<Slerped> slerped;
    for (const BvhJoint& joint : skeleton.joints()) {
        if (joint.isEndSite) continue;
        const int driven = std::min(static_cast<int>(joint.channelKinds.size()), joint.columnCount);
        std::vector<int> columns, axes;
        for (int i = 0; i < driven; ++i) {
            const BvhToken kind = joint.channelKinds[static_cast<std::size_t>(i)];
            if (!edit::isRotation(kind)) continue;
            columns.push_back(joint.firstColumn + i);
            axes.push_back(kind - Kinetra_DataObjects::KwXrotation);
        }
        const bool distinct = axes.size() == 3 && axes[0] != axes[1] && axes[1] != axes[2] && axes[0] != axes[2];
        for (int column : columns) way[static_cast<std::size_t>(column)] = distinct ? Quaternion : Angle;
        if (distinct) {
            const int order[3] = {axes[0], axes[1], axes[2]};
            Slerped s{{columns[0], columns[1], columns[2]},
                      rotation::axesOf(edit::orderOfAxes(order)),
                      static_cast<int>(&joint - skeleton.joints().data())};
            slerped.push_back(s);
        }
    }

    // The columns interpolated one at a time (the slerped joints' are
    // written joint by joint below).
    std::vector<std::size_t> linearColumns, angleColumns;
    for (std::size_t c = 0; c < stride; ++c) {
        if (way[c] == Linear) linearColumns.push_back(c);
        if (way[c] == Angle) angleColumns.push_back(c);
    }

    const std::size_t frames = static_cast<std::size_t>(outFrames);
    std::unique_ptr<float[]> values(new float[frames * stride]);
    const float* motion = file.motion();
    const std::int64_t last = file.frameCount() - 1;
    // Where each output frame falls.
    std::vector<std::int64_t> sourceFrame(frames);
    std::vector<double> fraction(frames);
    for (std::size_t k = 0; k < frames; ++k) {
        timeline.locate(static_cast<std::int64_t>(k), sourceFrame[k], fraction[k]);
        if (sourceFrame[k] >= last) {
            sourceFrame[k] = last;
            fraction[k] = 0;
        }
    }
    // Runs of output frames, each done at once (the source frames it needs
    // stay in the cache). A run ends after at least `run` frames where the
    // next frame follows one that coincides with a source frame, so that
    // the next run's angles continue from the source's values and not from
    // this run's; runs are the same whatever the thread count, and so is
    // every value (the vector code takes whole blocks of four of a run).
    constexpr std::size_t run = 256, longestRun = 4 * run;
    std::vector<std::size_t> runStarts;
    for (std::size_t k = 0; k < frames;) {
        runStarts.push_back(k);
        std::size_t end = std::min(frames, k + run);
        while (end < frames && end < k + longestRun && fraction[end - 1] != 0) ++end;
        k = end;
    }
    runStarts.push_back(frames);
    const std::size_t runCount = runStarts.size() - 1;
    const bool vector = rotation::vectorAvailable();

    // Output frames k0 .. k1 - 1: the coinciding frames copied, the others'
    // linear channels interpolated; then, the slerped joints one at a time,
    // the quaternions of the source frames the run needs, four at a time
    // where the vector code runs, the slerps, their principal angles (also
    // four at a time), and then, in frame order, the angles nearest the
    // frame before (read from the source where that frame coincides with
    // one, which another thread may be copying).
    struct Buffers {
        std::vector<double> angles, quaternions, parts, slerps, principal, cosines, references, chosen, nearest;
        std::vector<std::size_t> between, from, direct;
    };
    const auto doRun = [&](std::size_t k0, std::size_t k1, Buffers& b) {
        for (std::size_t k = k0; k < k1; ++k) {
            float* out = values.get() + k * stride;
            const float* a = motion + static_cast<std::size_t>(sourceFrame[k]) * stride;
            if (fraction[k] == 0) {
                std::copy(a, a + stride, out);
                continue;
            }
            const float* next = a + stride;
            const double part = fraction[k];
            for (const std::size_t c : linearColumns) {
                const double from = a[c], to = next[c];
                out[c] = static_cast<float>(from + (to - from) * part);
            }
            for (const std::size_t c : angleColumns) {
                const double from = a[c], to = next[c];
                const double near = from + std::remainder(to - from, 360.0);
                out[c] = static_cast<float>(from + (near - from) * part);
            }
        }
        // The source frames the run needs, and the frames between two of
        // them: which, from where and how far.
        const std::int64_t first = sourceFrame[k0];
        const std::int64_t end = std::min(last, sourceFrame[k1 - 1] + 1) + 1;
        const std::size_t sources = static_cast<std::size_t>(end - first);
        b.between.clear();
        b.from.clear();
        b.parts.clear();
        for (std::size_t k = k0; k < k1; ++k) {
            if (fraction[k] == 0) continue;
            b.between.push_back(k);
            b.from.push_back(static_cast<std::size_t>(sourceFrame[k] - first));
            b.parts.push_back(fraction[k]);
        }
        const std::size_t count = b.between.size();
        const std::size_t fast = vector ? count / 4 * 4 : 0;
        for (const Slerped& s : slerped) {
            b.angles.resize(sources * 3);
            b.quaternions.resize(sources * 4);
            for (std::size_t f = 0; f < sources; ++f) {
                const float* frame = motion + (static_cast<std::size_t>(first) + f) * stride;
                for (int n = 0; n < 3; ++n) b.angles[f * 3 + n] = frame[s.columns[n]];
            }
            const std::size_t vectored = vector ? sources / 4 * 4 : 0;
            rotation::eulerToQuaternionVector(b.angles.data(), s.axes, b.quaternions.data(), vectored);
            for (std::size_t f = vectored; f < sources; ++f)
                rotation::eulerToQuaternion(&b.angles[f * 3], s.axes, &b.quaternions[f * 4]);
            b.slerps.resize(count * 4);
            rotation::slerpVector(b.quaternions.data(), b.from.data(), b.parts.data(), b.slerps.data(), fast);
            for (std::size_t i = fast; i < count; ++i) {
                const std::size_t f = b.from[i];
                rotation::slerp(&b.quaternions[f * 4], &b.quaternions[(f + 1) * 4], b.parts[i], &b.slerps[i * 4]);
            }
            // NaN angles make NaN quaternions, which stay NaN.
            for (std::size_t i = 0; i < count; ++i) {
                if (!rotation::allFinite(&b.slerps[i * 4], 4)) std::fill(&b.slerps[i * 4], &b.slerps[i * 4] + 4, 1.0);
            }
            b.principal.resize(count * 3);
            b.cosines.resize(count);
            rotation::quaternionToEulerVector(b.slerps.data(), s.axes, b.principal.data(), b.cosines.data(), fast);
            // The frames after a coinciding one take the source's angles as
            // the angles before, known already: their nearest triples four
            // at a time. The others, in frame order, the angles of the
            // frame before them as written.
            b.direct.resize(fast);
            b.references.resize(fast * 3);
            b.chosen.resize(fast * 3);
            std::size_t directs = 0;
            for (std::size_t i = 0; i < fast; ++i) {
                const std::size_t k = b.between[i];
                // k > 0: frame 0 always coincides.
                if (fraction[k - 1] != 0 || !(b.cosines[i] > rotation::lockCosine)) continue;
                const float* before = motion + static_cast<std::size_t>(sourceFrame[k - 1]) * stride;
                double* previous = &b.references[directs * 3];
                for (int n = 0; n < 3; ++n) previous[n] = static_cast<double>(before[s.columns[n]]) * rotation::radians;
                if (!rotation::allFinite(previous, 3) || !rotation::allFinite(&b.quaternions[b.from[i] * 4], 8))
                    continue;
                b.direct[directs] = i;
                std::copy(&b.principal[i * 3], &b.principal[i * 3] + 3, &b.chosen[directs * 3]);
                ++directs;
            }
            const std::size_t grouped = directs / 4 * 4;
            b.nearest.resize(directs * 3);
            rotation::nearestTriplesVector(b.chosen.data(), b.references.data(), b.nearest.data(), grouped);
            for (std::size_t d = grouped; d < directs; ++d) {
                const double* abc = &b.chosen[d * 3];
                rotation::nearestTriple(abc[0], abc[1], abc[2], &b.references[d * 3], true, &b.nearest[d * 3]);
            }
            std::size_t next = 0;  // the next frame of b.direct
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t k = b.between[i];
                float* out = values.get() + k * stride;
                if (next < directs && b.direct[next] == i) {
                    for (int n = 0; n < 3; ++n)
                        out[s.columns[n]] = static_cast<float>(b.nearest[next * 3 + n] * rotation::degrees);
                    ++next;
                    continue;
                }
                const float* before = fraction[k - 1] == 0
                                          ? motion + static_cast<std::size_t>(sourceFrame[k - 1]) * stride
                                          : out - stride;
                if (!rotation::allFinite(&b.quaternions[b.from[i] * 4], 8)) {
                    for (int n = 0; n < 3; ++n) out[s.columns[n]] = std::nanf("");
                    continue;
                }
                double previous[3], result[3];
                for (int n = 0; n < 3; ++n) previous[n] = static_cast<double>(before[s.columns[n]]) * rotation::radians;
                const bool hasPrevious = rotation::allFinite(previous, 3);
                if (i < fast && b.cosines[i] > rotation::lockCosine && hasPrevious) {
                    const double* abc = &b.principal[i * 3];
                    rotation::nearestTriple(abc[0], abc[1], abc[2], previous, true, result);
                } else {
                    double m[3][3];
                    rotation::quaternionToMatrix(&b.slerps[i * 4], m);
                    rotation::matrixToEuler(m, s.axes, hasPrevious ? previous : nullptr, result);
                }
                for (int n = 0; n < 3; ++n) out[s.columns[n]] = static_cast<float>(result[n] * rotation::degrees);
            }
        }
    };

    // The runs shared among the threads in ranges of about equal size,
    // each range starting where a run starts after a coinciding frame.
    constexpr std::size_t framesPerThread = 2048;
    const std::size_t threadCount = std::max<std::size_t>(
        1, std::min<std::size_t>(kinetra_common::resolveThreads(threads), frames / framesPerThread));
    std::vector<std::size_t> rangeStarts;  // indices of runs
    for (std::size_t t = 0; t < threadCount; ++t) {
        std::size_t r = runCount * t / threadCount;
        if (!rangeStarts.empty()) r = std::max(r, rangeStarts.back());
        while (r > 0 && r < runCount && fraction[runStarts[r] - 1] != 0) ++r;
        rangeStarts.push_back(r);
    }
    rangeStarts.push_back(runCount);
    const auto doRange = [&](std::size_t t) {
        Buffers buffers;
        for (std::size_t r = rangeStarts[t]; r < rangeStarts[t + 1]; ++r)
            doRun(runStarts[r], runStarts[r + 1], buffers);
    };
    if (threadCount == 1) {
        doRange(0);
    } else {
        kinetra_common::runOnThreads(threadCount, doRange);
    }
    return edit::withFrames(file, static_cast<int>(outFrames), std::move(values), static_cast<float>(frameTime));
}

BvhFile resample(const BvhFile& file, double frameTime) { return resample(file, frameTime, 1); }

BvhFile cutFrames(const BvhFile& file, int begin, int end, int step) {
    edit::requireMotion(file, "cut");
    if (begin < 0 || end < begin || end > file.frameCount() || step < 1) {
        throw BvhEditError("Cannot cut frames " + std::to_string(begin) + " to " + std::to_string(end) +
                           " in steps of " + std::to_string(step) + " from " + std::to_string(file.frameCount()) +
                           " frames");
    }
    const std::size_t stride = static_cast<std::size_t>(file.stride());
    const int frames = (end - begin + step - 1) / step;
    std::unique_ptr<float[]> values(new float[static_cast<std::size_t>(frames) * stride]);
    for (int k = 0; k < frames; ++k) {
        const float* in = file.motion() + static_cast<std::size_t>(begin + k * step) * stride;
        std::copy(in, in + stride, values.get() + static_cast<std::size_t>(k) * stride);
    }
    return edit::withFrames(file, frames, std::move(values),
                            static_cast<float>(static_cast<double>(file.frameTime()) * step));
}

BvhFile cutSeconds(const BvhFile& file, double start, double end) {
    edit::requireMotion(file, "cut");
    const double frameTime = static_cast<double>(file.frameTime());
    if (std::isnan(start) || std::isnan(end) || end < start)
        throw BvhEditError("Cannot cut from " + numberText(start) + " to " + numberText(end) + " seconds");
    if (!(std::isfinite(frameTime) && frameTime > 0))
        throw BvhEditError("Cannot cut by seconds: the file's frame time is " + numberText(frameTime) +
                           ", not more than 0 seconds");
    const double first = std::ceil(start / frameTime - 1e-6);
    const double last = std::floor(end / frameTime + 1e-6);
    const double count = static_cast<double>(file.frameCount());
    const int begin = static_cast<int>(std::clamp(first, 0.0, count));
    const int stop = static_cast<int>(std::clamp(last + 1, static_cast<double>(begin), count));
    return cutFrames(file, begin, stop, 1);
}

BvhFile concatenate(const std::vector<const BvhFile*>& clips, bool continueRoot) {
    if (clips.empty()) throw BvhEditError("Cannot join: no clips given");
    for (const BvhFile* clip : clips) {
        if (!clip) throw BvhEditError("Cannot join: a null clip");
        edit::requireMotion(*clip, "join");
    }
    const BvhFile& first = *clips[0];
    const BvhSkeleton skeleton = skeletonOf(first);
    std::int64_t total = 0;
    for (std::size_t c = 0; c < clips.size(); ++c) {
        const BvhFile& clip = *clips[c];
        total += clip.frameCount();
        if (c == 0) continue;
        const std::string clipName = "clip " + std::to_string(c + 1);
        const BvhSkeleton other = skeletonOf(clip);
        if (other.jointCount() != skeleton.jointCount()) {
            throw BvhEditError("Cannot join: " + clipName + " has " + std::to_string(other.jointCount()) +
                               " joints, clip 1 " + std::to_string(skeleton.jointCount()));
        }
        for (int j = 0; j < skeleton.jointCount(); ++j) {
            const BvhJoint& a = skeleton.joints()[static_cast<std::size_t>(j)];
            const BvhJoint& b = other.joints()[static_cast<std::size_t>(j)];
            const std::string where = "Cannot join: joint " + std::to_string(j) + " ('" + a.label + "' in clip 1)";
            if (a.label != b.label) throw BvhEditError(where + " is '" + b.label + "' in " + clipName);
            if (a.parent != b.parent) throw BvhEditError(where + " has another parent in " + clipName);
            if (!std::equal(a.offset, a.offset + 3, b.offset)) {
                throw BvhEditError(where + " has OFFSET " + numberText(a.offset[0]) + " " + numberText(a.offset[1]) +
                                   " " + numberText(a.offset[2]) + ", in " + clipName + " " + numberText(b.offset[0]) +
                                   " " + numberText(b.offset[1]) + " " + numberText(b.offset[2]));
            }
            if (a.channelKinds != b.channelKinds || a.columnCount != b.columnCount)
                throw BvhEditError(where + " has other channels in " + clipName);
        }
        if (clip.stride() != first.stride())
            throw BvhEditError("Cannot join: " + clipName + " has " + std::to_string(clip.stride()) +
                               " values per frame, clip 1 " + std::to_string(first.stride()));
        if (clip.frameTime() != first.frameTime())
            throw BvhEditError("Cannot join: " + clipName + " has frame time " + numberText(clip.frameTime()) +
                               ", clip 1 " + numberText(first.frameTime()));
    }
    const std::size_t stride = static_cast<std::size_t>(first.stride());
    if (total > INT_MAX) throw BvhEditError("Cannot join: " + std::to_string(total) + " frames are too many");
    std::unique_ptr<float[]> values(new float[static_cast<std::size_t>(total) * stride]);
    // The roots' position columns.
    std::vector<int> rootColumns;
    for (int root : skeleton.roots()) {
        const BvhJoint& joint = skeleton.joints()[static_cast<std::size_t>(root)];
        const int driven = std::min(static_cast<int>(joint.channelKinds.size()), joint.columnCount);
        for (int i = 0; i < driven; ++i) {
            if (!edit::isRotation(joint.channelKinds[static_cast<std::size_t>(i)]))
                rootColumns.push_back(joint.firstColumn + i);
        }
    }
    float* out = values.get();
    for (std::size_t c = 0; c < clips.size(); ++c) {
        const BvhFile& clip = *clips[c];
        const std::size_t size = clip.motionSize();
        std::copy(clip.motion(), clip.motion() + size, out);
        if (continueRoot && c > 0 && out != values.get() && clip.frameCount() > 0) {
            const float* previous = out - stride;
            for (int column : rootColumns) {
                const double shift = static_cast<double>(previous[column]) - static_cast<double>(out[column]);
                for (int f = 0; f < clip.frameCount(); ++f) {
                    float& value = out[static_cast<std::size_t>(f) * stride + static_cast<std::size_t>(column)];
                    value = static_cast<float>(static_cast<double>(value) + shift);
                }
            }
        }
        out += size;
    }
    return edit::withFrames(first, static_cast<int>(total), std::move(values), first.frameTime());
}

}  // namespace Kinetra_Animation

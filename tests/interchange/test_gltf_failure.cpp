// The glTF error type: every kind has a name of its own, a value outside the
// enum is "unknown", and copies keep the kind and the message.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "interchange/gltf_failure.h"

using Kinetra_Interchange::GltfError;
using Kinetra_Interchange::GltfErrorKind;
using Kinetra_Interchange::gltfErrorKindName;

TEST(GltfFailure, EveryKindHasItsOwnName) {
    std::set<std::string> names;
    // Kinds must run from 0 without gaps and end with Other: a number in between that names no
    // kind would fail here as "unknown", and a named kind added after Other would fail the check
    // one past it.
    for (int value = 0; value <= static_cast<int>(GltfErrorKind::Other); ++value) {
        const std::string name = gltfErrorKindName(static_cast<GltfErrorKind>(value));
        EXPECT_NE(name, "unknown") << "kind " << value;
        EXPECT_TRUE(names.insert(name).second) << "kind " << value << " repeats " << name;
    }
    EXPECT_STREQ(gltfErrorKindName(static_cast<GltfErrorKind>(static_cast<int>(GltfErrorKind::Other) + 1)), "unknown");
    EXPECT_STREQ(gltfErrorKindName(static_cast<GltfErrorKind>(-1)), "unknown");
}

TEST(GltfFailure, CopiesKeepKindAndMessage) {
    const GltfError error(GltfErrorKind::NoSkin, "walk.glb: no skin");
    // The copy starts with another kind and message, so the assignment has to replace both.
    GltfError copy(GltfErrorKind::Other, "");
    copy = error;
    const GltfError constructed(copy);
    EXPECT_EQ(constructed.kind(), GltfErrorKind::NoSkin);
    EXPECT_STREQ(constructed.what(), "walk.glb: no skin");
    EXPECT_EQ(GltfError("plain").kind(), GltfErrorKind::Other);
    try {
        // Throwing copies the error once more, and the handler then reads the message through the
        // base class.
        throw constructed;
    } catch (const std::runtime_error& caught) {
        EXPECT_STREQ(caught.what(), "walk.glb: no skin");
    }
}

// Small BVH figures of the glTF export's tests, read by the tolerant
// dialect.
#ifndef KINETRA_TESTS_INTERCHANGE_EXPORT_FIGURES_H
#define KINETRA_TESTS_INTERCHANGE_EXPORT_FIGURES_H

#include <string>

#include "data_access/bvh_file.h"

namespace kinetra_test {

inline Kinetra_DataAccess::BvhFile tolerantText(const std::string& text) {
    Kinetra_DataAccess::BvhReadOptions options;
    options.tolerant = true;
    return Kinetra_DataAccess::readBvhText(text, options);
}

// One root moving on all channels, a joint of two rotation channels, a
// joint with position channels only, standing 1.7 units tall along z.
inline const char* const zUpFigure =
    "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 90\nCHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
    "JOINT Spine\n{\nOFFSET 0 0 30\nCHANNELS 2 Xrotation Zrotation\n"
    "JOINT Head\n{\nOFFSET 0 0 50\nCHANNELS 3 Zrotation Yrotation Xrotation\nEnd Site\n{\nOFFSET 0 0 10\n}\n}\n}\n"
    "JOINT LeftLeg\n{\nOFFSET 10 0 -5\nCHANNELS 3 Xposition Yposition Zposition\n"
    "JOINT LeftFoot\n{\nOFFSET 0 0 -80\nCHANNELS 1 Yrotation\nEnd Site\n{\nOFFSET 0 5 0\n}\n}\n}\n}\n"
    "MOTION\nFrames: 4\nFrame Time: 0.05\n"
    "1 2 90 10 20 30 5 6 0 0 0 10 -5 0 10\n"
    "2 3 91 170 -20 100 50 -60 90 10 0 20 1 -5 30\n"
    "3 4 92 -170 80 -100 120 170 -170 20 0 30 2 -5 -150\n"
    "4 5 93 45 -89 270 -45 30 360 -10 5 1 3 -5 179\n";

// Two roots, and a root without position channels.
inline const char* const twoRoots =
    "HIERARCHY\nROOT A\n{\nOFFSET 0 1 0\nCHANNELS 3 Xposition Yposition Zposition\n"
    "JOINT B\n{\nOFFSET 0 0.5 0\nCHANNELS 3 Zrotation Xrotation Yrotation\nEnd Site\n{\nOFFSET 0 0.3 0\n}\n}\n}\n"
    "ROOT C\n{\nOFFSET 1 0 0\nCHANNELS 3 Yrotation Xrotation Zrotation\nEnd Site\n{\nOFFSET 0.2 0 0\n}\n}\n"
    "MOTION\nFrames: 3\nFrame Time: 0.1\n"
    "0 1 0 0 0 0 0 0 0\n0.1 1.1 0 90 10 0 45 0 0\n0.2 1.2 0 180 20 -30 90 45 10\n";

}  // namespace kinetra_test

#endif  // KINETRA_TESTS_INTERCHANGE_EXPORT_FIGURES_H

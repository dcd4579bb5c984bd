// SVG sheets read back for the picture tests: parsed with libxml2 into
// panels of elements, and the fit of drawn points to a view's plane.
#ifndef KINETRA_TESTS_SVG_SHEET_H
#define KINETRA_TESTS_SVG_SHEET_H

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kinetra_test {

// The plane coordinates each view shows, as the sheet's conventions state
// them: front (x, y), side (-z, y), top (x, -z).
std::pair<double, double> onPlane(const std::string& view, const float* p);

struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    double number(const std::string& attribute) const { return std::stod(attributes.at(attribute)); }
    bool hasClass(const std::string& cssClass) const;
};

struct Panel {
    std::string view;
    std::vector<Element> elements;  // everything inside the panel's group, in document order
};

struct Sheet {
    std::vector<Panel> panels;
    std::vector<Element> outside;  // elements not in a panel
};

// Parses `svg` as XML, failing the calling test when it is not well formed
// or not an SVG document.
Sheet parseSheet(const std::string& svg);

std::vector<const Element*> withClass(const Panel& panel, const std::string& name, const std::string& cssClass);

// The sheet point of each joint marker, by joint index.
std::map<int, std::pair<double, double>> markers(const Panel& panel);

// The least-squares fit of sheet = offset + scale * plane, each axis alone,
// and the largest residual.
struct Fit {
    double scaleX, scaleY, worst;
};
Fit fitPlane(const std::vector<std::pair<double, double>>& plane, const std::vector<std::pair<double, double>>& sheet);

}  // namespace kinetra_test

#endif  // KINETRA_TESTS_SVG_SHEET_H

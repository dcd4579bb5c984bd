/*
 * Reads an SVG sheet back into plain structs, so that tests can compare what was drawn with the
 * positions it was drawn from. parseSheet hands the libxml2 tree to collect, which copies each
 * element through toElement into the panel whose group encloses it, or into the sheet's outside
 * list. The copies own their strings, so the document is freed before the sheet is returned.
 * withClass and markers then pick elements out of one panel, and fitPlane relates drawn points to
 * the plane coordinates that onPlane gives for the same joints.
 */
#include "svg_sheet.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>

namespace kinetra_test {

bool Element::hasClass(const std::string& cssClass) const {
    const auto found = attributes.find("class");
    // The spaces put around both strings make this a whole-word match: "bone" is found in "bone
    // left" but not in "backbone".
    return found != attributes.end() && (" " + found->second + " ").find(" " + cssClass + " ") != std::string::npos;
}

std::pair<double, double> onPlane(const std::string& view, const float* p) {
    if (view == "side") return {-p[2], p[1]};
    if (view == "top") return {p[0], -p[2]};
    // Any name other than side and top is projected as the front view.
    return {p[0], p[1]};
}

namespace {

Element toElement(xmlNode* node) {
    Element element{reinterpret_cast<const char*>(node->name), {}, {}};
    for (xmlAttr* a = node->properties; a; a = a->next) {
        xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
        // A null value is stored as an empty string, so the attribute's name still counts as
        // present.
        element.attributes[reinterpret_cast<const char*>(a->name)] = value ? reinterpret_cast<char*>(value) : "";
        // libxml2 returns an allocated copy, which the caller frees; the string above has already
        // taken its own copy.
        xmlFree(value);
    }
    // This gathers the text of all descendants too, so a group's text includes that of its
    // children.
    xmlChar* text = xmlNodeGetContent(node);
    element.text = text ? reinterpret_cast<char*>(text) : "";
    xmlFree(text);
    return element;
}

void collect(xmlNode* node, Sheet& sheet, Panel* panel) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        Element element = toElement(node);
        if (element.name == "g" && element.hasClass("panel")) {
            // The panel's own group is not recorded as an element. Siblings after it go to the
            // caller's panel again, since `panel` is left unchanged.
            sheet.panels.push_back({element.attributes["data-view"], {}});
            collect(node->children, sheet, &sheet.panels.back());
            continue;
        }
        (panel ? panel->elements : sheet.outside).push_back(element);
        // Recursing after the element is stored keeps document order, parents before children.
        collect(node->children, sheet, panel);
    }
}

}  // namespace

Sheet parseSheet(const std::string& svg) {
    xmlDoc* doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "sheet.svg", nullptr, XML_PARSE_NONET);
    Sheet sheet;
    EXPECT_NE(doc, nullptr) << "not well-formed XML:\n" << svg.substr(0, 2000);
    // The fatal ASSERT macros need a function returning void, so a failed parse is reported above
    // and then leaves here with an empty sheet.
    if (!doc) return sheet;
    xmlNode* root = xmlDocGetRootElement(doc);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "svg");
    // A root without a namespace passes null, which EXPECT_STREQ reports as a mismatch.
    EXPECT_STREQ(reinterpret_cast<const char*>(root->ns ? root->ns->href : nullptr), "http://www.w3.org/2000/svg");
    collect(root->children, sheet, nullptr);
    xmlFreeDoc(doc);
    return sheet;
}

std::vector<const Element*> withClass(const Panel& panel, const std::string& name, const std::string& cssClass) {
    std::vector<const Element*> found;
    for (const Element& e : panel.elements) {
        // The pointers lead into the panel's own vector, so the panel must outlive the result.
        if (e.name == name && e.hasClass(cssClass)) found.push_back(&e);
    }
    return found;
}

std::map<int, std::pair<double, double>> markers(const Panel& panel) {
    std::map<int, std::pair<double, double>> at;
    for (const Element& e : panel.elements) {
        if (e.name == "circle" && e.attributes.count("data-joint")) {
            // The map sorts by joint index, whatever the drawing order; if two circles carry the
            // same index, the later one wins.
            at[std::stoi(e.attributes.at("data-joint"))] = {e.number("cx"), e.number("cy")};
        }
    }
    return at;
}

// Points are paired by index, so `sheet` needs at least as many as `plane`, and `plane` must not
// be empty.
Fit fitPlane(const std::vector<std::pair<double, double>>& plane, const std::vector<std::pair<double, double>>& sheet) {
    Fit fit{0, 0, 0};
    for (int axis = 0; axis < 2; ++axis) {
        double mu = 0, ms = 0;
        const auto u = [&](std::size_t i) { return axis ? plane[i].second : plane[i].first; };
        const auto s = [&](std::size_t i) { return axis ? sheet[i].second : sheet[i].first; };
        for (std::size_t i = 0; i < plane.size(); ++i) mu += u(i), ms += s(i);
        mu /= plane.size(), ms /= plane.size();
        double cov = 0, var = 0;
        for (std::size_t i = 0; i < plane.size(); ++i)
            cov += (u(i) - mu) * (s(i) - ms), var += (u(i) - mu) * (u(i) - mu);
        // Plane values 0 and 10 drawn at 100 and 80 have means 5 and 90, cov -100 and var 50, so
        // the scale is -2 with no residual. When all plane values are equal the slope is
        // undefined; 0 is used, and the residual is then the distance from the mean.
        const double scale = var > 0 ? cov / var : 0;
        for (std::size_t i = 0; i < plane.size(); ++i) {
            fit.worst = std::max(fit.worst, std::abs(ms + scale * (u(i) - mu) - s(i)));
        }
        (axis ? fit.scaleY : fit.scaleX) = scale;
    }
    return fit;
}

}  // namespace kinetra_test

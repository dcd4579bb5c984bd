#include "write/strict_names.h"

#include <unordered_set>

#include "data_objects/bvh_hierarchy_node.h"
#include "lex/lexer.h"

namespace Kinetra_DataAccess {
namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordByte(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

bool isKeyword(std::string_view name) { return keywordTable.find(name) != keywordTable.end(); }

constexpr std::size_t maxLength = Kinetra_DataObjects::BvhHierarchyNode::maxNameLength;

// The identifier nearest to `name`, before uniqueness is looked at.
std::string mended(const std::string& name) {
    std::string text = name;
    for (char& c : text) {
        if (!isWordByte(c)) c = '_';
    }
    const std::size_t first = text.find_first_not_of('_');
    // '_' then a digit is no identifier, so the prefix must bring a letter.
    if (first == std::string::npos || !isLetter(text[first])) text = "N_" + text;
    if (text.size() > maxLength) text.resize(maxLength);
    if (isKeyword(text)) text += "_";  // keywords are short: no cut needed
    return text;
}

}  // namespace

bool isStrictIdentifier(std::string_view name) {
    std::size_t i = 0;
    while (i < name.size() && name[i] == '_') ++i;
    if (i == name.size() || !isLetter(name[i])) return false;
    for (; i < name.size(); ++i) {
        if (!isWordByte(name[i])) return false;
    }
    return !isKeyword(name);
}

std::vector<std::string> sanitizedNames(const std::vector<std::string>& names) {
    std::vector<std::string> result(names.size());
    std::unordered_set<std::string> taken;
    for (const std::string& name : names) {
        if (isStrictIdentifier(name) && name.size() <= maxLength) taken.insert(name);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (isStrictIdentifier(names[i]) && names[i].size() <= maxLength) {
            result[i] = names[i];
            continue;
        }
        const std::string base = mended(names[i]);
        std::string candidate = base;
        for (int n = 2; taken.count(candidate) != 0; ++n) {
            const std::string suffix = "_" + std::to_string(n);
            const std::size_t room = maxLength - suffix.size();
            std::string kept = base.substr(0, std::min(base.size(), room));
            // A cut that takes the only letter away leaves '_' and then the
            // number's digit: the prefix must bring a letter again.
            if (kept.find_first_not_of('_') == std::string::npos) kept = ("N_" + kept).substr(0, room);
            candidate = kept + suffix;
        }
        taken.insert(candidate);
        result[i] = candidate;
    }
    return result;
}

}  // namespace Kinetra_DataAccess

// wren-templates CATALOG OUTPUT: writes the C++ source of CatalogTemplates() (i18n/templates.h)
// from a gettext catalog (the template made by xgettext, or a .po): every msgid with "{}" in it,
// most specific (most literal characters) first. The msgids are copied as written, in the C
// string syntax both formats share. OUTPUT is rewritten only when it changes, so an unchanged
// list compiles nothing again. A template without a word of its own ("{}: {}") would match any
// text and is refused: the build fails, naming it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string quoted;  // as written between the outer quotes, pieces joined
    size_t literal = 0;  // characters outside the holes
};

// The text between the outer quotes of a line "…", or false.
bool Quoted(const std::string& line, size_t from, std::string* out) {
    const size_t open = line.find('"', from);
    const size_t close = line.rfind('"');
    if (open == std::string::npos || close <= open) return false;
    *out = line.substr(open + 1, close - open - 1);
    return true;
}

bool HasWord(const std::string& text) {
    std::string rest = text;
    for (size_t hole; (hole = rest.find("{}")) != std::string::npos;) rest.erase(hole, 2);
    return std::any_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isalpha(c); });
}

size_t Literal(const std::string& quoted) {
    size_t n = 0;
    for (size_t i = 0; i < quoted.size(); ++i) {
        if (quoted.compare(i, 2, "{}") == 0) {
            ++i;
        } else {
            if (quoted[i] == '\\') ++i;
            ++n;
        }
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: wren-templates CATALOG OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "wren-templates: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<Entry> templates;
    std::string line, msgid, piece;
    bool inMsgid = false;
    auto finish = [&] {
        if (inMsgid && msgid.find("{}") != std::string::npos) {
            templates.push_back({msgid, Literal(msgid)});
        }
        inMsgid = false;
        msgid.clear();
    };
    while (std::getline(in, line)) {
        if (line.rfind("msgid ", 0) == 0) {
            finish();
            inMsgid = Quoted(line, 6, &msgid);
        } else if (inMsgid && line.rfind("\"", 0) == 0 && Quoted(line, 0, &piece)) {
            msgid += piece;
        } else {
            finish();
        }
    }
    finish();
    for (const Entry& e : templates) {
        if (!HasWord(e.quoted)) {
            std::cerr << argv[1] << ": the template \"" << e.quoted
                      << "\" holds no word of its own and would match any text; write the words "
                         "around its values into it\n";
            return 1;
        }
    }
    std::stable_sort(templates.begin(), templates.end(),
                     [](const Entry& a, const Entry& b) { return a.literal > b.literal; });

    std::ostringstream out;
    out << "// Written by wren-templates from " << argv[1] << "; edits are lost.\n"
        << "#include \"i18n/templates.h\"\n\nnamespace wren {\n\n";
    if (templates.empty()) {
        out << "std::span<const char* const> CatalogTemplates() { return {}; }\n";
    } else {
        out << "namespace {\nconstexpr const char* kTemplates[] = {\n";
        for (const Entry& e : templates) out << "    \"" << e.quoted << "\",\n";
        out << "};\n}  // namespace\n\n"
            << "std::span<const char* const> CatalogTemplates() { return kTemplates; }\n";
    }
    out << "\n}  // namespace wren\n";

    std::ifstream old(argv[2]);
    std::ostringstream oldText;
    if (old) oldText << old.rdbuf();
    if (old && oldText.str() == out.str()) return 0;
    std::ofstream file(argv[2], std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
        std::cerr << "wren-templates: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}

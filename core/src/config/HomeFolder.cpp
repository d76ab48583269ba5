/*
 * Turns profile ids and relative texts into paths under a home folder, and reads files up to a
 * size limit. The checks on ids, names and relative paths look at the text alone, while
 * resolveInside also asks the file system, so that links are followed before a path is accepted.
 * profilePath and providersFolder join without checking the id, so a caller runs isValidProfileId
 * first. A refused path or file comes back as nullopt.
 */
#include "config/HomeFolder.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace tarnvik::home {

namespace fs = std::filesystem;

bool isValidProfileId(std::string_view id)
{
    if (id.empty() || id.size() > 128)
        return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

fs::path profilePath(const fs::path& homeDir, const std::string& profileId)
{
    return homeDir / "profiles" / (profileId + ".yaml");
}

fs::path providersFolder(const fs::path& homeDir, const std::string& profileId)
{
    return homeDir / "profiles" / "providers" / profileId;
}

bool isSafeRelativePath(std::string_view relative)
{
    if (relative.empty() || relative.find('\0') != std::string_view::npos)
        return false;
    const fs::path p{std::string(relative)};
    if (p.is_absolute())
        return false;
    // Dots are folded before the test: "a/../b" becomes "b" and passes, "a/../../b" becomes "../b"
    // and is refused.
    const fs::path normal = p.lexically_normal();
    if (normal.empty() || normal == ".")
        return false;
    return *normal.begin() != "..";
}

std::optional<fs::path> resolveInside(const fs::path& homeDir, std::string_view relative)
{
    if (!isSafeRelativePath(relative))
        return std::nullopt;
    const fs::path joined = (homeDir / fs::path{std::string(relative)}).lexically_normal();
    // Symbolic links inside home could still point out of it: compare resolved paths.
    std::error_code ec;
    // The weak form resolves the part of a path that exists, so a file still to be created can be
    // resolved too.
    const fs::path realHome = fs::weakly_canonical(homeDir, ec);
    if (ec)
        return std::nullopt;
    const fs::path realTarget = fs::weakly_canonical(joined, ec);
    if (ec)
        return std::nullopt;
    // The comparison goes by whole components: for home /h/a the target /h/ab gives "../ab", which
    // a plain prefix test would accept.
    const auto rel = realTarget.lexically_relative(realHome);
    if (rel.empty() || *rel.begin() == "..")
        return std::nullopt;
    return joined;
}

std::optional<std::string> readFile(const fs::path& path, std::size_t limit)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    const auto size = fs::file_size(path, ec);
    if (ec || size > limit)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Read in one piece; a file that grew since is read to the limit and refused past it.
    std::string content(static_cast<std::size_t>(size), '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    // A file that shrank after its size was asked gives fewer bytes; this cuts the zero filling
    // off.
    content.resize(static_cast<std::size_t>(in.gcount()));
    char more = 0;
    if (in.read(&more, 1)) {
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        content += more;
        content += rest;
        if (content.size() > limit)
            return std::nullopt;
    }
    return content;
}

} // namespace tarnvik::home

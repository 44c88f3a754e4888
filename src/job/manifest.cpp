#include "job/manifest.h"

#include "base/names.h"
#include "output/output_tree.h"
#include "platform/files.h"
#include "report/messages.h"

#include <string_view>

namespace quarnel {

namespace {

// A path below the output folder on one line: each name made printable and
// a backslash in it doubled (Printable's own escapes start with one), so no
// two names print alike. Separators stay as the system writes them; Windows
// takes no backslash or control character in a name, so nothing there is
// escaped.
std::string ShownPath(std::string_view path)
{
    std::string shown;
    std::size_t run = 0; // start of the text not yet shown
    for (std::size_t i = 0; i <= path.size(); ++i) {
        const bool end = i == path.size();
        const bool separator = !end && platform::IsPathSeparator(path[i]);
        if (!end && !separator && path[i] != '\\')
            continue;
        shown += Printable(path.substr(run, i - run));
        if (separator)
            shown += path[i];
        else if (!end)
            shown += "\\\\";
        run = i + 1;
    }
    return shown;
}

} // namespace

std::string ManifestText(const std::string& outputFolder, const std::vector<WrittenFile>& files,
                         Language language)
{
    const std::string base = platform::WithTrailingSeparator(outputFolder);
    std::string text = Text(language, Msg::ManifestHeading) + "\n";
    for (const WrittenFile& f : files) {
        const std::string relative = f.path.compare(0, base.size(), base) == 0 ? f.path.substr(base.size())
                                                                               : f.path;
        text += f.sha256 + "  " + std::to_string(f.size) + "  " +
                Text(language, f.replacedOlder ? Msg::ManifestReplaced : Msg::ManifestNew) + "  " +
                ShownPath(relative) + "\n";
    }
    return text;
}

Result<WrittenFile> WriteManifest(const std::string& outputFolder, const std::vector<WrittenFile>& files,
                                  Language language)
{
    const std::string text = ManifestText(outputFolder, files, language);
    OutputTree tree(platform::WithTrailingSeparator(outputFolder));
    const OutputTarget target{{}, names::kManifestFile};
    try {
        const OutputTree::Written w =
            tree.Write(target, [&](ByteSink& sink) { sink.Write(text.data(), text.size()); });
        return WrittenFile{tree.DiskPath(target), w.size, w.replacedOlder, w.sha256};
    } catch (const std::exception& e) {
        return Failure::Failed(UserMessage(Msg::ManifestFailed, {tree.DiskPath(target), e.what()}));
    }
}

} // namespace quarnel

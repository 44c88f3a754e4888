#include "job/manifest.h"

#include "base/names.h"
#include "output/output_tree.h"
#include "platform/files.h"
#include "report/messages.h"

namespace quarnel {

std::string ManifestText(const std::string& outputFolder, const std::vector<WrittenFile>& files)
{
    const std::string base = platform::WithTrailingSeparator(outputFolder);
    const bool zh = CurrentLanguage() == Language::Chinese;
    std::string text = zh ? "# 提取清单：SHA-256  大小（字节）  新写/替换  路径\n"
                          : "# Manifest: SHA-256  size (bytes)  new/replaced  path\n";
    for (const WrittenFile& f : files) {
        const std::string shown =
            f.path.compare(0, base.size(), base) == 0 ? f.path.substr(base.size()) : f.path;
        text += f.sha256 + "  " + std::to_string(f.size) + "  " +
                (f.replacedOlder ? (zh ? "替换" : "replaced") : (zh ? "新写" : "new")) + "  " +
                Printable(shown) + "\n";
    }
    return text;
}

Result<WrittenFile> WriteManifest(const std::string& outputFolder,
                                  const std::vector<WrittenFile>& files)
{
    const std::string text = ManifestText(outputFolder, files);
    OutputTree tree(platform::WithTrailingSeparator(outputFolder));
    const OutputTarget target{{}, names::kManifestFile};
    try {
        const OutputTree::Written w =
            tree.Write(target, [&](ByteSink& sink) { sink.Write(text.data(), text.size()); });
        return WrittenFile{tree.DiskPath(target), w.size, w.replacedOlder, w.sha256};
    } catch (const std::exception& e) {
        return Failure::Failed(Text(Msg::ManifestFailed, {tree.DiskPath(target), e.what()}));
    }
}

} // namespace quarnel

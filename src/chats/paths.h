#pragma once
// Paths in the chats stage, and the walk over what the extraction wrote, all
// through the platform layer. Paths are UTF-8 in the platform's own form.

#include <string>
#include <string_view>
#include <vector>

namespace quarnel::chats {

// `folder` and `name` with one separator between them.
std::string JoinPath(const std::string& folder, std::string_view name);

// The folder a file lies in, without the separator after it; and its name.
std::string ParentOf(const std::string& path);
std::string NameOf(const std::string& path);

// Regular files below `root`, in no set order, never through a link (so a
// planted one cannot lead the search outside the backup) and never into a
// folder named `skip` (the stage's own output beside the extracted files).
std::vector<std::string> FilesBelow(const std::string& root, std::string_view skip);

// The folders directly in `folder`, links left out.
std::vector<std::string> FoldersIn(const std::string& folder);

// `file` relative to the folder `from`, with '/' between the parts ("../x/y"
// when it lies elsewhere), worked out from the paths alone; empty when `file`
// is empty.
std::string RelativePath(const std::string& file, const std::string& from);

} // namespace quarnel::chats

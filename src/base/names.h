#pragma once
// The names users and their scripts know the output by: the folders a job
// writes under the output folder, and the files it leaves there.

namespace quarnel::names {

inline constexpr char kWeChatFolder[] = "微信备份";
inline constexpr char kQQFolder[] = "QQ备份";
// Below either of them (and the output folder itself for the overview).
inline constexpr char kChatsFolder[] = "聊天记录";
inline constexpr char kManifestFile[] = "提取清单.txt";

} // namespace quarnel::names

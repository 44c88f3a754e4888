#include "stream/messages.h"

namespace quarnel::stream::text {

std::string NotABackup(const std::string& file)
{
    return "不是安卓备份文件（找不到“ANDROID BACKUP”数据流）：" + file;
}

std::string BadHeader(const std::string& file, const std::string& what)
{
    return "备份文件头已损坏（" + what + "）：" + file;
}

std::string UnknownVersion(const std::string& file, const std::string& version)
{
    return "不支持的安卓备份版本“" + version + "”（支持 1 到 5）：" + file;
}

std::string UnknownEncryption(const std::string& file, const std::string& name)
{
    return "不支持的备份加密方式“" + name + "”：" + file;
}

std::string NeedsPassword(const std::string& file)
{
    return "备份已加密，请输入备份时设置的密码：" + file;
}

std::string WrongPassword(const std::string& file)
{
    return "密码错误，无法解密备份：" + file;
}

std::string Truncated(const std::string& file)
{
    return "备份数据不完整（文件被截断），已写出的文件保留：" + file;
}

std::string Corrupt(const std::string& file, const std::string& detail)
{
    return "备份数据已损坏（" + detail + "），已写出的文件保留：" + file;
}

std::string Unreadable(const std::string& file, const std::string& reason)
{
    return "无法读取备份文件：" + file + "。" + reason;
}

std::string NotAFile(const std::string& file)
{
    return "备份不是普通文件（是文件夹或设备）：" + file;
}

} // namespace quarnel::stream::text

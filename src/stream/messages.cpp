/*
 * Builds the stream reader's messages by looking up each Msg id in the catalogue and handing over
 * its arguments. The version, cipher name, flag and round count pass through Printable first,
 * while file names, reasons and details go in as they are.
 */
#include "stream/messages.h"

#include "report/messages.h"

namespace quarnel::stream::text {

std::string NotABackup(const std::string& file)
{
    return Text(Msg::StreamNotABackup, {file});
}

// `what` is taken as finished text, such as FlagInvalid returns, so it is not passed through
// Printable here.
std::string BadHeader(const std::string& file, const std::string& what)
{
    return Text(Msg::StreamBadHeader, {file, what});
}

std::string UnknownVersion(const std::string& file, const std::string& version)
{
    return Text(Msg::StreamUnknownVersion, {file, Printable(version)});
}

std::string UnknownEncryption(const std::string& file, const std::string& name)
{
    return Text(Msg::StreamUnknownCipher, {file, Printable(name)});
}

std::string NeedsPassword(const std::string& file)
{
    return Text(Msg::StreamNeedsPassword, {file});
}

std::string WrongPassword(const std::string& file)
{
    return Text(Msg::StreamWrongPassword, {file});
}

std::string Truncated(const std::string& file)
{
    return Text(Msg::StreamTruncated, {file});
}

// `detail` is likewise ready to show, for example the result of InflateFailed or DecryptFailed.
std::string Corrupt(const std::string& file, const std::string& detail)
{
    return Text(Msg::StreamCorrupt, {file, detail});
}

std::string Unreadable(const std::string& file, const std::string& reason)
{
    return Text(Msg::StreamUnreadable, {file, reason});
}

std::string NotAFile(const std::string& file)
{
    return Text(Msg::StreamNotAFile, {file});
}

std::string HeaderIncomplete()
{
    return Text(Msg::StreamHeaderShort);
}

std::string FlagInvalid(const std::string& flag)
{
    return Text(Msg::StreamFlagInvalid, {Printable(flag)});
}

std::string KeyParametersInvalid()
{
    return Text(Msg::StreamKeyParams);
}

// The count comes as text rather than a number, so a value that does not parse can still be shown.
std::string RoundsInvalid(const std::string& rounds)
{
    return Text(Msg::StreamRounds, {Printable(rounds)});
}

std::string InflateFailed()
{
    return Text(Msg::StreamInflateFailed);
}

std::string DecryptFailed()
{
    return Text(Msg::StreamDecryptFailed);
}

} // namespace quarnel::stream::text

#include "backup_maker.h"

#include "test_support.h"

namespace quarnel::test {

void MakeBackup(const std::string& out, const std::string& tar, int version, bool compressed, bool crlf,
                const std::string& encryption, const std::string& change)
{
    Python(R"(
import sys, quarnel_samples as q
out, tar, version, compressed, crlf, enc, change = sys.argv[1:]
q.android_backup(out, tar, version=int(version), compressed=compressed == '1',
                 encryption=enc, crlf=crlf == '1')
data = open(out, 'rb').read()
if change.startswith('cut:'):
    data = data[:len(data) - int(change[4:])]
elif change == 'tar':
    data = open(tar, 'rb').read()
elif change == 'append':
    data += b'\0' * 700 + b'trailing bytes'
elif change == 'flip':
    data = data[:len(data) // 2] + bytes([data[len(data) // 2] ^ 0x55]) + data[len(data) // 2 + 1:]
open(out, 'wb').write(data)
)",
           {out, tar, std::to_string(version), compressed ? "1" : "0", crlf ? "1" : "0", encryption, change});
}

} // namespace quarnel::test

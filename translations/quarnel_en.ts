<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>quarnel::app::FolderTree</name>
    <message>
        <source>桌面</source>
        <translation>Desktop</translation>
    </message>
    <message>
        <source>计算机</source>
        <translation>Computer</translation>
    </message>
    <message>
        <source>主文件夹</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>文件系统</source>
        <translation>File system</translation>
    </message>
</context>
<context>
    <name>quarnel::app::MainWindow</name>
    <message>
        <source>Quarnel V%1  (Brovik工作室)</source>
        <translation>Quarnel V%1  (Brovik Studio)</translation>
    </message>
    <message>
        <source>选择手机品牌：</source>
        <translation>Phone brand:</translation>
    </message>
    <message>
        <source>小米</source>
        <translation>Xiaomi</translation>
    </message>
    <message>
        <source>使用方法？</source>
        <translation>How to use?</translation>
    </message>
    <message>
        <source>提取出的QQ，微信数据文件存放的指定位置，方便浏览。</source>
        <translation>Where the extracted QQ and WeChat files are stored.</translation>
    </message>
    <message>
        <source>提取存放路径：</source>
        <translation>Output folder:</translation>
    </message>
    <message>
        <source>选取保存目录</source>
        <translation>Choose folder</translation>
    </message>
    <message>
        <source>打开备份文件</source>
        <translation>Open backup file</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>检测JAVA环境</source>
        <translation>Check Java</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>打开聊天记录</source>
        <translation>Open the chats</translation>
    </message>
    <message>
        <source>恢复聊天记录</source>
        <translation>Recover chats</translation>
    </message>
    <message>
        <source>转换方式：</source>
        <translation>Converter:</translation>
    </message>
    <message>
        <source>流式（无需Java）</source>
        <translation>Streaming (no Java)</translation>
    </message>
    <message>
        <source>语言：</source>
        <translation>Language:</translation>
    </message>
    <message>
        <source>Linux 上安装 Java：sudo apt install default-jre</source>
        <translation>Java on Linux: sudo apt install default-jre</translation>
    </message>
    <message>
        <source>推荐工具：“</source>
        <translation>Try &quot;</translation>
    </message>
    <message>
        <source>”免费开源，能找回误删的照片和文件。联系方式见 README</source>
        <translation>&quot;: free, recovers deleted photos and files.</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>提取存放路径不存在！</source>
        <translation>The output folder does not exist!</translation>
    </message>
    <message>
        <source>使用方法</source>
        <translation>How to use</translation>
    </message>
    <message>
        <source>OPPO备份 (*.tar)</source>
        <translation>OPPO backup (*.tar)</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message numerus="yes">
        <source>共写入 %n 个文件（%1）</source>
        <translation>
            <numerusform>Wrote %n file (%1)</numerusform>
            <numerusform>Wrote %n files (%1)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，替换旧文件 %n 个</source>
        <translation>
            <numerusform>, %n replaced an older one</numerusform>
            <numerusform>, %n replaced older ones</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，跳过 %n 项</source>
        <translation>
            <numerusform>, %n item skipped</numerusform>
            <numerusform>, %n items skipped</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，微信账号文件夹 %n 个</source>
        <translation>
            <numerusform>, %n WeChat account folder</numerusform>
            <numerusform>, %n WeChat account folders</numerusform>
        </translation>
    </message>
    <message>
        <source>任务进行中，确定退出？</source>
        <translation>A job is running. Quit anyway?</translation>
    </message>
    <message>
        <source>注意：选用&quot;Java&quot;转换方式时需要JAVA运行环境，可百度：&quot;JAVA jre 下载&quot;，安装完后重新运行本程序。</source>
        <translation>Note: the Java converter needs a Java runtime; install one, then start this program again.</translation>
    </message>
    <message>
        <source>使用方法：

1、小米手机: 设置&gt;&gt;&gt;更多设置&gt;&gt;&gt;备份与重置&gt;&gt;&gt;本地备份&gt;&gt;&gt;新建备份&gt;&gt;&gt;仅勾选&quot;软件程序&quot;中的&quot;微信&quot;与&quot;QQ&quot;后点&quot;确定&quot;。加了密码的备份也能打开，打开时输入同一密码。
     oppo手机: 打开&quot;备份与恢复&quot;程序，按提示步骤备份&quot;微信&quot;与&quot;QQ&quot;。

2、把手机与电脑连接，在手机上选择连接模式为&quot;传输文件（MTP）&quot;。

3、小米手机备份路径：&quot;内部存储设备 \ MIUI \ backup \ AllBackup&quot;，里面的文件夹是以日期做的备份。
      oppo手机备份路径：&quot;内部存储设备 \ backup \ App&quot;，把需要的数据复制到电脑。

4、在本软件中点&quot;打开备份文件&quot;，或把备份文件拖到本窗口上，便会提取出微信与QQ的数据文件；勾选&quot;恢复聊天记录&quot;时，聊天记录还会整理成能浏览的网页（&quot;打开聊天记录&quot;）。</source>
        <translation>How to use:

1. Xiaomi: Settings &gt;&gt;&gt; Additional settings &gt;&gt;&gt; Backup &amp; reset &gt;&gt;&gt; Local backups &gt;&gt;&gt; Back up &gt;&gt;&gt; tick only &quot;WeChat&quot; and &quot;QQ&quot; under &quot;Apps&quot;, then &quot;OK&quot;. A backup with a password opens too: type the same password when asked.
     OPPO: open &quot;Backup &amp; Restore&quot; and back up &quot;WeChat&quot; and &quot;QQ&quot; as it guides you.

2. Connect the phone to the computer and choose &quot;File transfer (MTP)&quot; on the phone.

3. Xiaomi backups are in &quot;Internal storage \ MIUI \ backup \ AllBackup&quot;, in folders named by date.
      OPPO backups are in &quot;Internal storage \ backup \ App&quot;; copy what you need to the computer.

4. In this program click &quot;Open backup file&quot;, or drop the backup file on this window: the WeChat and QQ data files are taken out of it. With &quot;Recover chats&quot; ticked, the chats also become pages you can browse (&quot;Open chats&quot;).</translation>
    </message>
    <message>
        <source>小米备份 (*.bak *.ab)</source>
        <translation>Xiaomi backup (*.bak *.ab)</translation>
    </message>
    <message>
        <source>未完成：备份文件不存在或读不出，请检查文件是否完整、能否打开，再试一次。</source>
        <translation>Not done: the backup file is missing or cannot be read; check that it is whole and opens, then try again.</translation>
    </message>
    <message>
        <source>未完成：这不是本程序能读的备份，请确认所选的手机品牌和文件。</source>
        <translation>Not done: this is not a backup this program can read; check the phone brand chosen and the file.</translation>
    </message>
    <message>
        <source>未完成：提取中出错，原因见上方记录。</source>
        <translation>Not done: extraction failed; the log above says why.</translation>
    </message>
    <message>
        <source>未完成：%1</source>
        <translation>Not done: %1</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>已停止：</source>
        <translation>Stopped: </translation>
    </message>
    <message>
        <source>；聊天记录未能恢复，原因见上方记录</source>
        <translation>; the chats could not be recovered, the log above says why</translation>
    </message>
    <message>
        <source>；有项目未能写入，详见上方记录</source>
        <translation>; some items could not be written, see the log above</translation>
    </message>
    <message>
        <source>没有程序能打开：
%1
请自行用文件管理器或浏览器打开。</source>
        <translation>No program could open:
%1
Open it with a file manager or a browser.</translation>
    </message>
    <message>
        <source>聊天记录的时区：</source>
        <translation>Chat times in:</translation>
    </message>
    <message>
        <source>本机时区（%1）</source>
        <translation>This computer&apos;s (%1)</translation>
    </message>
</context>
<context>
    <name>quarnel::skin::MessageBox</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>quarnel::app::OutputFolderDialog</name>
    <message>
        <source>新建文件夹</source>
        <translation>New folder</translation>
    </message>
    <message>
        <source>新文件夹的名称：</source>
        <translation>Name of the new folder:</translation>
    </message>
    <message>
        <source>请选择提取后数据存放</source>
        <translation>Choose where to store the extracted data</translation>
    </message>
    <message>
        <source>请选择提取后数据存放路径</source>
        <translation>Choose the folder for the extracted data</translation>
    </message>
    <message>
        <source>路径：</source>
        <translation>Path:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>请先选择一个文件夹</source>
        <translation>Choose a folder first</translation>
    </message>
    <message>
        <source>文件夹名称不能含有 / 或 \</source>
        <translation>A folder name cannot contain / or \</translation>
    </message>
    <message>
        <source>已有同名的文件或文件夹：%1</source>
        <translation>A file or folder of that name exists: %1</translation>
    </message>
    <message>
        <source>无法新建文件夹：%1</source>
        <translation>Cannot make the folder: %1</translation>
    </message>
    <message>
        <source>没有这个文件夹：%1</source>
        <translation>No such folder: %1</translation>
    </message>
    <message>
        <source>这个文件夹还没有，按“确定”时新建。</source>
        <translation>This folder does not exist yet; &quot;OK&quot; makes it.</translation>
    </message>
</context>
<context>
    <name>quarnel::app::PasswordDialog</name>
    <message>
        <source>输入备份密码</source>
        <translation>Backup password</translation>
    </message>
    <message>
        <source>备份“%1”已加密。请输入在手机上备份时设置的密码：</source>
        <translation>The backup &quot;%1&quot; is encrypted. Enter the password set on the phone when backing up:</translation>
    </message>
    <message>
        <source>密码不对，请再试一次。</source>
        <translation>That password does not open it; try again.</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>wren::CwrenApp</name>
    <message>
        <source>wren: cannot write the screenshot to %1: %2</source>
        <translation>wren：无法将截图写入 %1：%2</translation>
    </message>
</context>
<context>
    <name>wren::DialogTemplate</name>
    <message>
        <source>A&amp;uto</source>
        <translation>自动(&amp;U)</translation>
    </message>
    <message>
        <source>A&amp;GPS</source>
        <translation>AGPS(&amp;G)</translation>
    </message>
    <message>
        <source>&amp;Status</source>
        <translation>状态(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;ROM AGPS</source>
        <translation>ROM AGPS(&amp;R)</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Baudrate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>断开</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>AGPS</source>
        <translation>AGPS</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Firmware D/L</source>
        <translation>固件下载</translation>
    </message>
    <message>
        <source>ROM AGPS</source>
        <translation>ROM AGPS</translation>
    </message>
    <message>
        <source>&amp;About wren...</source>
        <translation>关于 wren(&amp;A)...</translation>
    </message>
    <message>
        <source>About wren</source>
        <translation>关于 wren</translation>
    </message>
    <message>
        <source>wren Version 1.0</source>
        <translation>wren 版本 1.0</translation>
    </message>
</context>
<context>
    <name>wren::DialogWindow</name>
    <message>
        <source>Answer the open message first.</source>
        <translation>请先回答已打开的消息。</translation>
    </message>
    <message>
        <source>Receiver &amp;view</source>
        <translation>接收机视图(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>复制(&amp;C)</translation>
    </message>
    <message>
        <source>Sav&amp;e sentences...</source>
        <translation>保存语句(&amp;E)...</translation>
    </message>
    <message>
        <source>Recor&amp;d sentences...</source>
        <translation>记录语句(&amp;D)...</translation>
    </message>
    <message>
        <source>Stop recor&amp;ding</source>
        <translation>停止记录(&amp;D)</translation>
    </message>
    <message>
        <source>Saved %1 sentence to %2</source>
        <translation>已将 %1 条语句保存到 %2</translation>
    </message>
    <message>
        <source>Saved %1 sentences to %2</source>
        <translation>已将 %1 条语句保存到 %2</translation>
    </message>
    <message>
        <source>Recording the sentences to %1</source>
        <translation>正在将语句记录到 %1</translation>
    </message>
    <message>
        <source>Recorded %1 sentence to %2</source>
        <translation>已将 %1 条语句记录到 %2</translation>
    </message>
    <message>
        <source>Recorded %1 sentences to %2</source>
        <translation>已将 %1 条语句记录到 %2</translation>
    </message>
    <message>
        <source>Record the sentences to</source>
        <translation>将语句记录到</translation>
    </message>
    <message>
        <source>Save the sentences as</source>
        <translation>将语句另存为</translation>
    </message>
    <message>
        <source>NMEA sentences (*.nmea *.txt)</source>
        <translation>NMEA 语句 (*.nmea *.txt)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>所有文件 (*)</translation>
    </message>
    <message>
        <source>S&amp;tation...</source>
        <translation>工作台(&amp;T)...</translation>
    </message>
    <message>
        <source>A task is working with the receiver. Wait until it has ended, then close wren.</source>
        <translation>有任务正在操作接收机。请等待其结束，然后再关闭 wren。</translation>
    </message>
    <message>
        <source>wren is connected to %1. Close the connection and quit wren?</source>
        <translation>wren 已连接到 %1。断开连接并退出 wren？</translation>
    </message>
</context>
<context>
    <name>wren::Options</name>
    <message>
        <source>Write a picture of the window as it starts to FILE (PNG) and exit.</source>
        <translation>将窗口启动时的图像写入 FILE（PNG）并退出。</translation>
    </message>
    <message>
        <source>Open the station, which services every receiver plugged in, with TASK chosen: firmware, agps or rom-agps.</source>
        <translation>打开工作台（为每台插入的接收机执行任务），并选定 TASK：firmware、agps 或 rom-agps。</translation>
    </message>
    <message>
        <source>Replace a GPS logger&apos;s firmware and watch the sentences it sends.</source>
        <translation>替换 GPS 记录仪的固件，并查看其发送的语句。</translation>
    </message>
    <message>
        <source>wren: --station %1: choose firmware, agps or rom-agps.</source>
        <translation>wren：--station %1：请选择 firmware、agps 或 rom-agps。</translation>
    </message>
</context>
<context>
    <name>wren::PortList</name>
    <message>
        <source>(not plugged in)</source>
        <translation>（未插入）</translation>
    </message>
    <message>
        <source>Nothing behind it now; linked to %1</source>
        <translation>当前没有设备；链接到 %1</translation>
    </message>
    <message>
        <source>serial number %1</source>
        <translation>序列号 %1</translation>
    </message>
    <message>
        <source>driver %1</source>
        <translation>驱动 %1</translation>
    </message>
    <message>
        <source>the same device as %1</source>
        <translation>与 %1 是同一设备</translation>
    </message>
</context>
<context>
    <name>wren::ReceiverView</name>
    <message>
        <source>Receiver</source>
        <translation>接收机</translation>
    </message>
    <message>
        <source>Fix</source>
        <translation>定位</translation>
    </message>
    <message>
        <source>Satellites used and in view</source>
        <translation>已用卫星和可见卫星</translation>
    </message>
    <message>
        <source>&amp;Hide</source>
        <translation>隐藏(&amp;H)</translation>
    </message>
    <message>
        <source>Hide the receiver view</source>
        <translation>隐藏接收机视图</translation>
    </message>
    <message>
        <source>Hide the receiver view (Ctrl+R shows it again)</source>
        <translation>隐藏接收机视图（Ctrl+R 可再次显示）</translation>
    </message>
    <message>
        <source>Time to first fix</source>
        <translation>首次定位时间</translation>
    </message>
    <message>
        <source>UTC time</source>
        <translation>UTC 时间</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>位置</translation>
    </message>
    <message>
        <source>Altitude</source>
        <translation>海拔</translation>
    </message>
    <message>
        <source>Dilution of precision</source>
        <translation>精度因子</translation>
    </message>
    <message>
        <source>Systems in view</source>
        <translation>可见的卫星系统</translation>
    </message>
    <message>
        <source>Sky plot</source>
        <translation>星空图</translation>
    </message>
    <message>
        <source>Signal bars</source>
        <translation>信号强度条</translation>
    </message>
    <message>
        <source>Altitude %1</source>
        <translation>海拔 %1</translation>
    </message>
</context>
<context>
    <name>wren::SatelliteWidget</name>
    <message>
        <source>no satellites in view</source>
        <translation>没有可见卫星</translation>
    </message>
</context>
<context>
    <name>wren::SkyPlot</name>
    <message>
        <source>N</source>
        <comment>compass point: north</comment>
        <translation>北</translation>
    </message>
    <message>
        <source>E</source>
        <comment>compass point: east</comment>
        <translation>东</translation>
    </message>
    <message>
        <source>S</source>
        <comment>compass point: south</comment>
        <translation>南</translation>
    </message>
    <message>
        <source>W</source>
        <comment>compass point: west</comment>
        <translation>西</translation>
    </message>
</context>
<context>
    <name>wren::StationTileView</name>
    <message>
        <source>%1: %2</source>
        <comment>a tile&apos;s position and state</comment>
        <translation>%1：%2</translation>
    </message>
</context>
<context>
    <name>wren::StationWindow</name>
    <message>
        <source>Plug in the receivers. %1 serial port already there is left alone.</source>
        <translation>请插入接收机。已存在的 %1 个串口不会被操作。</translation>
    </message>
    <message>
        <source>Plug in the receivers. %1 serial ports already there are left alone.</source>
        <translation>请插入接收机。已存在的 %1 个串口不会被操作。</translation>
    </message>
    <message>
        <source>%1: its line of the service log was lost: %2</source>
        <translation>%1：其服务日志行已丢失：%2</translation>
    </message>
    <message>
        <source>wren station</source>
        <translation>wren 工作台</translation>
    </message>
    <message>
        <source>Task:</source>
        <translation>任务：</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>开始(&amp;S)</translation>
    </message>
    <message>
        <source>Expected:</source>
        <translation>预计数量：</translation>
    </message>
    <message>
        <source>any</source>
        <comment>no number of receivers expected</comment>
        <translation>不限</translation>
    </message>
    <message>
        <source>How many receivers the batch has (any: no number)</source>
        <translation>本批接收机的数量（不限：不指定数量）</translation>
    </message>
    <message>
        <source>Sound and flash</source>
        <translation>声音和闪烁</translation>
    </message>
    <message>
        <source>&amp;Log file...</source>
        <translation>日志文件(&amp;L)...</translation>
    </message>
    <message>
        <source>&amp;Export CSV...</source>
        <translation>导出 CSV(&amp;E)...</translation>
    </message>
    <message>
        <source>Only:</source>
        <translation>仅限：</translation>
    </message>
    <message>
        <source>every device; or USB vendor:product (067b:2303), by-id patterns (usb-FTDI*), separated by spaces</source>
        <translation>所有设备；或 USB 厂商:产品（067b:2303）、by-id 模式（usb-FTDI*），以空格分隔</translation>
    </message>
    <message>
        <source>ephemeris %1 from %2</source>
        <translation>星历 %1，来自 %2</translation>
    </message>
    <message>
        <source>no FTP server (set HOST in FTP.ini)</source>
        <translation>无 FTP 服务器（请在 FTP.ini 中设置 HOST）</translation>
    </message>
    <message>
        <source>%1, kept while recent</source>
        <translation>%1，在仍然有效时保留</translation>
    </message>
    <message>
        <source>(%1 in service)</source>
        <translation>（%1 台处理中）</translation>
    </message>
    <message>
        <source>Log: %1</source>
        <translation>日志：%1</translation>
    </message>
    <message>
        <source>Left alone (not matched by the filter): %1</source>
        <translation>未操作（不符合筛选条件）：%1</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>正在停止...</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>停止(&amp;S)</translation>
    </message>
    <message>
        <source>Only: %1</source>
        <translation>仅限：%1</translation>
    </message>
    <message>
        <source>Cancelled: nothing was sent to any receiver.</source>
        <translation>已取消：未向任何接收机发送数据。</translation>
    </message>
    <message>
        <source>The service log: %1 Choose another with Log file...</source>
        <translation>服务日志：%1 请通过“日志文件...”选择其他文件。</translation>
    </message>
    <message>
        <source>Stopped.</source>
        <translation>已停止。</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>复制(&amp;C)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>wren station: %1</source>
        <translation>wren 工作台：%1</translation>
    </message>
    <message>
        <source>%1: %2. Choose a folder you can write to.</source>
        <translation>%1：%2。请选择您有写入权限的文件夹。</translation>
    </message>
    <message>
        <source>%1: %2. Choose the service log the station writes.</source>
        <translation>%1：%2。请选择工作台写入的服务日志。</translation>
    </message>
    <message>
        <source>%1: %2. Free some space or choose another folder.</source>
        <translation>%1：%2。请释放一些空间或选择其他文件夹。</translation>
    </message>
    <message>
        <source>%1 receivers written to %2</source>
        <translation>已将 %1 台接收机写入 %2</translation>
    </message>
    <message>
        <source>; %1 lines skipped: not a service log line</source>
        <translation>；跳过 %1 行：不是服务日志行</translation>
    </message>
    <message>
        <source>Service log</source>
        <translation>服务日志</translation>
    </message>
    <message>
        <source>Service log to export</source>
        <translation>要导出的服务日志</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>导出 CSV</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
</context>
</TS>

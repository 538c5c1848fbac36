<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>BsListModel</name>
    <message>
        <source>频道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>通讯密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>IP地址</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>硬件序列号</source>
        <translation>Serial number</translation>
    </message>
</context>
<context>
    <name>CAboutDlg</name>
    <message>
        <source>关于 Qelvo</source>
        <translation>About Qelvo</translation>
    </message>
    <message>
        <source>Qelvo，v1.0.0.3 20210422</source>
        <translation>Qelvo，v1.0.0.3 20210422</translation>
    </message>
    <message>
        <source>餐娱内通管理软件 · Linux 版</source>
        <translation>Venue Intercom Manager · Linux edition</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CAddPhoneBook</name>
    <message>
        <source>通讯录编辑</source>
        <translation>Phone book entry</translation>
    </message>
    <message>
        <source>ID:</source>
        <translation>ID:</translation>
    </message>
    <message>
        <source>用户名:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
</context>
<context>
    <name>CBsCfgDlg</name>
    <message>
        <source>基站设置</source>
        <translation>Base station settings</translation>
    </message>
    <message>
        <source>基础信息</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>基础设置</source>
        <translation>Basic settings</translation>
    </message>
    <message>
        <source>网络设置</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>硬件序列号:</source>
        <translation>Serial no.:</translation>
    </message>
    <message>
        <source>版本:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>频道(55-111):</source>
        <translation>Channel:</translation>
    </message>
    <message>
        <source>通讯密码(1-999999999):</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>区域密码(0-10):</source>
        <translation>Area password:</translation>
    </message>
    <message>
        <source>IP地址:</source>
        <translation>IP address:</translation>
    </message>
    <message>
        <source>代理服务器2:</source>
        <translation>Proxy 2:</translation>
    </message>
    <message>
        <source>代理服务器1:</source>
        <translation>Proxy 1:</translation>
    </message>
    <message>
        <source>代理服务器3:</source>
        <translation>Proxy 3:</translation>
    </message>
    <message>
        <source>子网掩码:</source>
        <translation>Netmask:</translation>
    </message>
    <message>
        <source>网关地址:</source>
        <translation>Gateway:</translation>
    </message>
    <message>
        <source>服务器地址:</source>
        <translation>Server:</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>下载基站设置信息，等待基站重启并重新连接。</source>
        <translation>Settings sent to the base station. Wait for it to restart and reconnect.</translation>
    </message>
    <message>
        <source>基站设置未能发出：%1。</source>
        <translation>The base station settings were not sent: %1.</translation>
    </message>
</context>
<context>
    <name>CBsListDlg</name>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
</context>
<context>
    <name>CBulkSettingsDlg</name>
    <message>
        <source>批量设置</source>
        <translation>Bulk settings</translation>
    </message>
    <message>
        <source>字段</source>
        <translation>Field</translation>
    </message>
    <message>
        <source>当前值</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>新值</source>
        <translation>New value</translation>
    </message>
    <message>
        <source>预览...</source>
        <translation>Preview...</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>开始写入</source>
        <translation>Write</translation>
    </message>
</context>
<context>
    <name>CCopySettingsDlg</name>
    <message>
        <source>复制设置到...</source>
        <translation>Copy settings to...</translation>
    </message>
    <message>
        <source>漫游设置（漫游模式、漫游列表）</source>
        <translation>Roaming (mode and list)</translation>
    </message>
    <message>
        <source>优先服务桌台列表</source>
        <translation>Priority tables</translation>
    </message>
    <message>
        <source>次优服务桌台列表</source>
        <translation>Secondary tables</translation>
    </message>
    <message>
        <source>预览...</source>
        <translation>Preview...</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>来源(&amp;S):</source>
        <translation>&amp;Source:</translation>
    </message>
</context>
<context>
    <name>CDesktopCfg</name>
    <message>
        <source>桌面机设置</source>
        <translation>Desktop unit settings</translation>
    </message>
    <message>
        <source>硬件系列号:</source>
        <translation>Serial number:</translation>
    </message>
    <message>
        <source>Static</source>
        <translation>Static</translation>
    </message>
    <message>
        <source>ID(1-999):</source>
        <translation>ID (1-999):</translation>
    </message>
    <message>
        <source>用户名:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>频道(55-111):</source>
        <translation>Channel (55-111):</translation>
    </message>
    <message>
        <source>通讯密码(0-999999999):</source>
        <translation>Passwd (0-999999999):</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
</context>
<context>
    <name>CDeviceDlg</name>
    <message>
        <source>设备详情</source>
        <translation>Device details</translation>
    </message>
    <message>
        <source>类型:</source>
        <translation>Kind:</translation>
    </message>
    <message>
        <source>序列号:</source>
        <translation>Serial:</translation>
    </message>
    <message>
        <source>ID:</source>
        <translation>ID:</translation>
    </message>
    <message>
        <source>名称:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>首次收到:</source>
        <translation>First heard:</translation>
    </message>
    <message>
        <source>最后收到:</source>
        <translation>Last heard:</translation>
    </message>
    <message>
        <source>状态:</source>
        <translation>State:</translation>
    </message>
    <message>
        <source>问题:</source>
        <translation>Problem:</translation>
    </message>
    <message>
        <source>最后报告的设置(&amp;S):</source>
        <translation>&amp;Settings last reported:</translation>
    </message>
    <message>
        <source>这台设备还没有报告过它的设置。</source>
        <translation>This device has not reported its settings yet.</translation>
    </message>
    <message>
        <source>操作记录(&amp;J)，最新的在前:</source>
        <translation>&amp;Journal, newest first:</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>操作记录无法读取：通讯录数据库无法打开或已损坏。</source>
        <translation>The journal cannot be read: the phone book database cannot be opened or is damaged.</translation>
    </message>
    <message>
        <source>已从名册中删除</source>
        <translation>Removed from the roster</translation>
    </message>
    <message>
        <source>设备详情 - %1</source>
        <translation>Device details - %1</translation>
    </message>
</context>
<context>
    <name>CHeadsetCfg</name>
    <message>
        <source>手持机设置</source>
        <translation>Handset settings</translation>
    </message>
    <message>
        <source>硬件序列号:</source>
        <translation>Serial number:</translation>
    </message>
    <message>
        <source>ID(1000-3000):</source>
        <translation>ID (1000-3000):</translation>
    </message>
    <message>
        <source>用户名:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>频道(55-111):</source>
        <translation>Channel (55-111):</translation>
    </message>
    <message>
        <source>通讯密码(1-999999999):</source>
        <translation>Password (1-999999999):</translation>
    </message>
    <message>
        <source>漫游模式:</source>
        <translation>Roaming:</translation>
    </message>
    <message>
        <source>漫游列表:</source>
        <translation>Roaming list:</translation>
    </message>
    <message>
        <source>优先服务桌台列表:</source>
        <translation>Priority tables:</translation>
    </message>
    <message>
        <source>次优服务桌台列表:</source>
        <translation>Secondary tables:</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>On</translation>
    </message>
</context>
<context>
    <name>CImportPreviewDlg</name>
    <message>
        <source>导入预览</source>
        <translation>Import preview</translation>
    </message>
    <message>
        <source>编码(&amp;E):</source>
        <translation>&amp;Encoding:</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CJournalDlg</name>
    <message>
        <source>操作记录</source>
        <translation>Journal</translation>
    </message>
    <message>
        <source>筛选(&amp;F):</source>
        <translation>&amp;Filter:</translation>
    </message>
    <message>
        <source>序列号、ID 或文字</source>
        <translation>Serial, ID or text</translation>
    </message>
    <message>
        <source>导出...</source>
        <translation>Export...</translation>
    </message>
    <message>
        <source>操作记录无法读取：通讯录数据库无法打开或已损坏。</source>
        <translation>The journal cannot be read: the phone book database cannot be opened or is damaged.</translation>
    </message>
    <message>
        <source>%1 / %2 条</source>
        <translation>%1 / %2 entries</translation>
    </message>
    <message>
        <source>导出失败：%1</source>
        <translation>Export failed: %1</translation>
    </message>
    <message>
        <source>导出操作记录</source>
        <translation>Export journal</translation>
    </message>
    <message>
        <source>操作记录.csv</source>
        <translation>journal.csv</translation>
    </message>
    <message>
        <source>撤销此修改...</source>
        <translation>Undo This Change...</translation>
    </message>
    <message>
        <source>请先在列表中选择要撤销的记录。</source>
        <translation>Select the entry to undo in the list first.</translation>
    </message>
</context>
<context>
    <name>COverviewDlg</name>
    <message>
        <source>设备总览</source>
        <translation>Device overview</translation>
    </message>
    <message>
        <source>筛选(&amp;F):</source>
        <translation>&amp;Filter:</translation>
    </message>
    <message>
        <source>ID、名称或序列号</source>
        <translation>ID, name or serial</translation>
    </message>
    <message>
        <source>全部类型</source>
        <translation>All kinds</translation>
    </message>
    <message>
        <source>基站</source>
        <translation>Base station</translation>
    </message>
    <message>
        <source>桌面机</source>
        <translation>Desktop unit</translation>
    </message>
    <message>
        <source>手持机</source>
        <translation>Handset</translation>
    </message>
    <message>
        <source>只看离线</source>
        <translation>Offline only</translation>
    </message>
    <message>
        <source>只看问题</source>
        <translation>Problems only</translation>
    </message>
    <message>
        <source>问题</source>
        <translation>Problems</translation>
    </message>
    <message>
        <source>设备(&amp;D)</source>
        <translation>&amp;Device</translation>
    </message>
    <message>
        <source>全场(&amp;V)</source>
        <translation>&amp;Venue</translation>
    </message>
    <message>
        <source>数据(&amp;A)</source>
        <translation>D&amp;ata</translation>
    </message>
    <message>
        <source>批量设置</source>
        <translation>Bulk settings</translation>
    </message>
    <message>
        <source>批量设置(&amp;B)...</source>
        <translation>&amp;Bulk settings...</translation>
    </message>
    <message>
        <source>复制设置到</source>
        <translation>Copy settings to</translation>
    </message>
    <message>
        <source>复制设置到(&amp;C)...</source>
        <translation>&amp;Copy settings to...</translation>
    </message>
    <message>
        <source>套用旧设备设置</source>
        <translation>Apply old device&apos;s settings</translation>
    </message>
    <message>
        <source>套用旧设备设置(&amp;O)</source>
        <translation>Apply &amp;old device&apos;s settings</translation>
    </message>
    <message>
        <source>从名册中删除</source>
        <translation>Remove from roster</translation>
    </message>
    <message>
        <source>从名册中删除(&amp;R)</source>
        <translation>&amp;Remove from roster</translation>
    </message>
    <message>
        <source>服务安排</source>
        <translation>Service plan</translation>
    </message>
    <message>
        <source>服务安排(&amp;P)...</source>
        <translation>Service &amp;plan...</translation>
    </message>
    <message>
        <source>更换信道/通讯密码</source>
        <translation>Change channel/password</translation>
    </message>
    <message>
        <source>更换信道/通讯密码(&amp;M)...</source>
        <translation>Change channel/pass&amp;word...</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>撤销(&amp;U)...</source>
        <translation>&amp;Undo...</translation>
    </message>
    <message>
        <source>保存快照</source>
        <translation>Save snapshot</translation>
    </message>
    <message>
        <source>保存快照(&amp;S)...</source>
        <translation>&amp;Save snapshot...</translation>
    </message>
    <message>
        <source>比较快照</source>
        <translation>Compare snapshots</translation>
    </message>
    <message>
        <source>比较快照(&amp;D)...</source>
        <translation>&amp;Compare snapshots...</translation>
    </message>
    <message>
        <source>设备详情</source>
        <translation>Device details</translation>
    </message>
    <message>
        <source>设备详情(&amp;I)...</source>
        <translation>Device deta&amp;ils...</translation>
    </message>
</context>
<context>
    <name>CPhoneBookDlg</name>
    <message>
        <source>自动添加</source>
        <translation>Auto add</translation>
    </message>
    <message>
        <source>手动添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>全部删除</source>
        <translation>Delete all</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>桌面机搜索完毕，是否直接载入通讯录!</source>
        <translation>The desktop unit search is done. Load them into the phone book?</translation>
    </message>
    <message>
        <source>通讯录数目不可大于40条!</source>
        <translation>The phone book cannot hold more than 40 entries!</translation>
    </message>
    <message>
        <source>通讯录为空!</source>
        <translation>The phone book is empty!</translation>
    </message>
</context>
<context>
    <name>CPhoneBookDownload</name>
    <message>
        <source>通讯录下载</source>
        <translation>Phone book download</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>通讯录下载列表:</source>
        <translation>Handsets:</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
</context>
<context>
    <name>CQelvoDlg</name>
    <message>
        <source>餐娱内通管理软件</source>
        <translation>Venue Intercom Manager</translation>
    </message>
    <message>
        <source>关于 Qelvo(&amp;A)...</source>
        <translation>&amp;About Qelvo...</translation>
    </message>
    <message>
        <source>操作记录(&amp;J)...</source>
        <translation>&amp;Journal...</translation>
    </message>
    <message>
        <source>基站列表</source>
        <translation>Base stations</translation>
    </message>
    <message>
        <source>终端列表</source>
        <translation>Terminals</translation>
    </message>
    <message>
        <source>通讯录</source>
        <translation>Phone book</translation>
    </message>
    <message>
        <source>通讯录数据库是只读的：
%1
原因：%2
通讯录可以查看和下载，但修改不会被保存。</source>
        <translation>The phone book database is read-only:
%1
Reason: %2
The phone book can be viewed and downloaded, but changes will not be saved.</translation>
    </message>
    <message>
        <source>通讯录数据库无法打开或已损坏：
%1
原因：%2
通讯录的修改不会被保存。</source>
        <translation>The phone book database cannot be opened or is damaged:
%1
Reason: %2
Changes to the phone book will not be saved.</translation>
    </message>
    <message>
        <source>通讯录数据库文件已损坏：
%1
原因：%2
通讯录仍可查看、导出和下载，但修改不会被保存，操作记录也已停用。

是否修复？修复会把仍能读出的通讯录和操作记录复制到一个新文件，原文件改名后保留在旁边。</source>
        <translation>The phone book database file is damaged:
%1
Reason: %2
The phone book can still be viewed, exported and downloaded, but changes will not be saved and the journal is off.

Repair it? Repairing copies the phone book and journal that can still be read into a new file; the original is renamed and kept beside it.</translation>
    </message>
    <message>
        <source>通讯录数据库文件已修复。损坏的原文件保留为：
%1</source>
        <translation>The phone book database file was repaired. The damaged original is kept as:
%1</translation>
    </message>
    <message>
        <source>通讯录数据库文件未能修复：%1
通讯录仍可查看、导出和下载。</source>
        <translation>The phone book database file could not be repaired: %1
The phone book can still be viewed, exported and downloaded.</translation>
    </message>
    <message>
        <source>操作记录</source>
        <translation>Journal</translation>
    </message>
</context>
<context>
    <name>CRestoreDlg</name>
    <message>
        <source>恢复快照</source>
        <translation>Restore snapshot</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>将按快照 %1 恢复 %2 台设备、%3 条通讯录和 %4 个服务安排；确认后开始恢复。</source>
        <translation>Snapshot %1 puts back %2 devices, %3 phone-book entries and %4 shift plans; the restore starts when you confirm.</translation>
    </message>
    <message>
        <source>快照无法恢复：%1</source>
        <translation>The snapshot cannot be restored: %1</translation>
    </message>
    <message>
        <source>此恢复将全场更换信道/通讯密码（先终端，后基站），写入期间终端会暂时联系不到基站。确定要继续吗？</source>
        <translation>This restore moves the whole venue to another channel or communication password (terminals first, base stations last); while it is written the terminals cannot reach the base stations for a while. Continue?</translation>
    </message>
</context>
<context>
    <name>CServicePlanDlg</name>
    <message>
        <source>服务安排</source>
        <translation>Service plan</translation>
    </message>
    <message>
        <source>计划:</source>
        <translation>Plan:</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>载入</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>导入...</source>
        <translation>Import...</translation>
    </message>
    <message>
        <source>导出...</source>
        <translation>Export...</translation>
    </message>
    <message>
        <source>桌台:</source>
        <translation>Tables:</translation>
    </message>
    <message>
        <source>要分配的桌台</source>
        <translation>Tables to assign</translation>
    </message>
    <message>
        <source>桌台号，以逗号分隔</source>
        <translation>Table numbers, comma separated</translation>
    </message>
    <message>
        <source>列表:</source>
        <translation>List:</translation>
    </message>
    <message>
        <source>优先服务桌台列表</source>
        <translation>Priority tables</translation>
    </message>
    <message>
        <source>次优服务桌台列表</source>
        <translation>Secondary tables</translation>
    </message>
    <message>
        <source>分配给选中手持机</source>
        <translation>Assign to selected handset</translation>
    </message>
    <message>
        <source>移交到:</source>
        <translation>Move to:</translation>
    </message>
    <message>
        <source>移交</source>
        <translation>Move</translation>
    </message>
    <message>
        <source>应用...</source>
        <translation>Apply...</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>CSnapshotCompareDlg</name>
    <message>
        <source>比较快照</source>
        <translation>Compare snapshots</translation>
    </message>
    <message>
        <source>快照(&amp;A):</source>
        <translation>Snapshot (&amp;A):</translation>
    </message>
    <message>
        <source>比较对象(&amp;B):</source>
        <translation>Against (&amp;B):</translation>
    </message>
    <message>
        <source>只看改动</source>
        <translation>Changes only</translation>
    </message>
    <message>
        <source>复制为文本(&amp;T)</source>
        <translation>Copy as &amp;text</translation>
    </message>
    <message>
        <source>恢复所选...</source>
        <translation>Restore selected...</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>快照无法读取：%1</source>
        <translation>The snapshots cannot be read: %1</translation>
    </message>
    <message>
        <source>还没有保存过快照：请先“保存快照...”。</source>
        <translation>No snapshot has been saved yet: use &quot;Save snapshot...&quot; first.</translation>
    </message>
    <message>
        <source>现场</source>
        <translation>live venue</translation>
    </message>
    <message>
        <source>快照 #%1 无法读取：%2</source>
        <translation>Snapshot #%1 cannot be read: %2</translation>
    </message>
    <message>
        <source>现场的设备名册、通讯录或服务安排无法读取：%1</source>
        <translation>The roster, phone book or service plans cannot be read: %1</translation>
    </message>
    <message>
        <source>无法比较。</source>
        <translation>Cannot compare.</translation>
    </message>
</context>
<context>
    <name>CSnapshotSaveDlg</name>
    <message>
        <source>保存快照</source>
        <translation>Save snapshot</translation>
    </message>
    <message>
        <source>快照名称(&amp;N):</source>
        <translation>Snapshot &amp;name:</translation>
    </message>
    <message>
        <source>可留空</source>
        <translation>may be left empty</translation>
    </message>
    <message>
        <source>整个场地现在的设置（名册中每台设备、通讯录、服务安排）存为一个快照。没有名称的快照只保留最近的 400 个。</source>
        <translation>Keeps the whole venue as it is now (every device of the roster, the phone book, the service plans) as a snapshot. Of the snapshots without a name, only the latest 400 are kept.</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>快照名称最多 %1 个字节（约 %2 个汉字），且不能含控制字符。</source>
        <translation>A snapshot name has at most %1 bytes (about %2 Chinese characters) and no control characters.</translation>
    </message>
    <message>
        <source>已有名为“%1”的快照，请换一个名称。</source>
        <translation>A snapshot named &quot;%1&quot; is kept already: please choose another name.</translation>
    </message>
    <message>
        <source>快照未能保存：%1</source>
        <translation>The snapshot was not saved: %1</translation>
    </message>
    <message>
        <source>快照 #%1 已保存。</source>
        <translation>Snapshot #%1 saved.</translation>
    </message>
    <message>
        <source>快照 %1 已保存：%2 台设备，通讯录 %3 条，服务安排 %4 个。</source>
        <translation>Snapshot %1 saved: %2 devices, %3 phone-book entries, %4 service plans.</translation>
    </message>
</context>
<context>
    <name>CTerminalListDlg</name>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
</context>
<context>
    <name>CUndoDlg</name>
    <message>
        <source>撤销此修改</source>
        <translation>Undo This Change</translation>
    </message>
    <message>
        <source>%1
将恢复 %2 项原值；确认后开始撤销。</source>
        <translation>%1
%2 values will be put back; confirm to start the undo.</translation>
    </message>
    <message>
        <source>
其中 %1 项此后已被改动（标为红色），撤销将覆盖这些改动。</source>
        <translation>
%1 of them have been changed since (shown in red); the undo overwrites those changes.</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>已撤销：%1 条通讯录恢复原值。</source>
        <translation>Undone: %1 phone-book entries are back as they were.</translation>
    </message>
    <message>
        <source>
%1 台设备的设置已不是此记录写入后的设置。</source>
        <translation>
%1 devices no longer hold the settings this entry wrote.</translation>
    </message>
    <message>
        <source>撤销这些修改</source>
        <translation>Undo these changes</translation>
    </message>
</context>
<context>
    <name>CVenueMoveDlg</name>
    <message>
        <source>更换信道/通讯密码</source>
        <translation>Change channel/password</translation>
    </message>
    <message>
        <source>完成更换...</source>
        <translation>Finish the change...</translation>
    </message>
    <message>
        <source>回退...</source>
        <translation>Roll back...</translation>
    </message>
    <message>
        <source>新频道(55-111):</source>
        <translation>New channel (55-111):</translation>
    </message>
    <message>
        <source>新频道</source>
        <translation>New channel</translation>
    </message>
    <message>
        <source>同时更换通讯密码(1-999999999):</source>
        <translation>Also change the password (1-999999999):</translation>
    </message>
    <message>
        <source>新通讯密码</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>先写入全部终端，再写入基站：终端在基站更换之前仍能收到新设置。没有收到更换的设备会列出，并说明如何处理。</source>
        <translation>All terminals are written first, then the base stations: the terminals can still receive the new setting before the base stations change. Devices that miss the change are listed with what to do.</translation>
    </message>
    <message>
        <source>下一步...</source>
        <translation>Next...</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确认频道</source>
        <translation>Confirm channel</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>开始更换</source>
        <translation>Start the change</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>DataActions</name>
    <message>
        <source>导入通讯录(&amp;I)...</source>
        <translation>&amp;Import phone book...</translation>
    </message>
    <message>
        <source>导出通讯录(&amp;E)...</source>
        <translation>&amp;Export phone book...</translation>
    </message>
    <message>
        <source>导出终端列表(&amp;T)...</source>
        <translation>Export &amp;terminal list...</translation>
    </message>
    <message>
        <source>导出基站列表(&amp;S)...</source>
        <translation>Export base &amp;station list...</translation>
    </message>
</context>
<context>
    <name>JournalModel</name>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>改动</source>
        <translation>Changes</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Outcome</translation>
    </message>
    <message>
        <source>基站设置</source>
        <translation>Base station settings</translation>
    </message>
    <message>
        <source>终端设置</source>
        <translation>Terminal settings</translation>
    </message>
    <message>
        <source>通讯录添加</source>
        <translation>Phone book add</translation>
    </message>
    <message>
        <source>通讯录修改</source>
        <translation>Phone book edit</translation>
    </message>
    <message>
        <source>通讯录删除</source>
        <translation>Phone book delete</translation>
    </message>
    <message>
        <source>通讯录全部删除</source>
        <translation>Phone book delete all</translation>
    </message>
    <message>
        <source>通讯录自动添加</source>
        <translation>Phone book auto add</translation>
    </message>
    <message>
        <source>通讯录导入</source>
        <translation>Phone book import</translation>
    </message>
    <message>
        <source>通讯录下载</source>
        <translation>Phone book download</translation>
    </message>
    <message>
        <source>操作 %1</source>
        <translation>Action %1</translation>
    </message>
    <message>
        <source>设备状态</source>
        <translation>Device state</translation>
    </message>
    <message>
        <source>批量设置</source>
        <translation>Bulk settings</translation>
    </message>
    <message>
        <source>通讯录撤销</source>
        <translation>Phone book undo</translation>
    </message>
    <message>
        <source>更换信道/通讯密码</source>
        <translation>Change channel/password</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
</context>
<context>
    <name>RunPage</name>
    <message>
        <source>重试失败</source>
        <translation>Retry failed</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>qelvo::ApplySequence</name>
    <message>
        <source>设置成功。</source>
        <translation>Settings saved.</translation>
    </message>
    <message>
        <source>设置失败。</source>
        <translation>Setting failed.</translation>
    </message>
    <message>
        <source>未能读取该终端的当前设置，无法写入。
请刷新终端列表，待终端重新上线后再试。</source>
        <translation>The terminal&apos;s current settings could not be read, so nothing can be written.
Refresh the terminal list and try again once the terminal is back online.</translation>
    </message>
</context>
<context>
    <name>qelvo::DataActions</name>
    <message>
        <source>导出失败：%1</source>
        <translation>Export failed: %1</translation>
    </message>
    <message>
        <source>导入通讯录</source>
        <translation>Import phone book</translation>
    </message>
    <message>
        <source>导出通讯录</source>
        <translation>Export phone book</translation>
    </message>
    <message>
        <source>通讯录.csv</source>
        <translation>phonebook.csv</translation>
    </message>
    <message>
        <source>导出终端列表</source>
        <translation>Export terminal list</translation>
    </message>
    <message>
        <source>终端列表.csv</source>
        <translation>terminals.csv</translation>
    </message>
    <message>
        <source>导出基站列表</source>
        <translation>Export base station list</translation>
    </message>
    <message>
        <source>基站列表.csv</source>
        <translation>base-stations.csv</translation>
    </message>
</context>
<context>
    <name>qelvo::DeviceRecordModel</name>
    <message>
        <source>（不显示）</source>
        <translation>(hidden)</translation>
    </message>
    <message>
        <source>字段</source>
        <translation>Field</translation>
    </message>
    <message>
        <source>值</source>
        <translation>Value</translation>
    </message>
</context>
<context>
    <name>qelvo::DownloadSequence</name>
    <message>
        <source>通讯录第%1条（ID %2，用户名“%3”）</source>
        <translation>Phone book entry %1 (ID %2, user name &quot;%3&quot;)</translation>
    </message>
    <message>
        <source>超出了可下载的%1条，通讯录未下载。</source>
        <translation> is beyond the %1 entries that can be downloaded; the phone book was not downloaded.</translation>
    </message>
    <message>
        <source>放不进下载块，通讯录未下载。
第%1至%2条共用一个下载块（%3字节），请缩短其中的用户名后再试。</source>
        <translation> does not fit its download block; the phone book was not downloaded.
Entries %1 to %2 share one download block (%3 bytes): shorten their user names and try again.</translation>
    </message>
    <message>
        <source>通讯录未下载</source>
        <translation>the phone book was not downloaded</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>已发送</source>
        <translation>Sent</translation>
    </message>
</context>
<context>
    <name>qelvo::LinkTrouble</name>
    <message>
        <source>%1 个数据包因密钥不符被拒绝</source>
        <translation>%1 packets refused for a wrong venue key</translation>
    </message>
    <message>
        <source>%1 个数据包因未带密钥被拒绝</source>
        <translation>%1 packets refused for carrying no venue key</translation>
    </message>
    <message>
        <source>%1 个数据包因重放被拒绝</source>
        <translation>%1 packets refused as replays</translation>
    </message>
    <message>
        <source>%1 个数据包因协议版本不符被拒绝</source>
        <translation>%1 packets refused for another protocol version</translation>
    </message>
    <message>
        <source>刷新没有收到任何应答：%1。</source>
        <translation>The refresh got no answer: %1.</translation>
    </message>
    <message>
        <source>；</source>
        <comment>between two reasons</comment>
        <translation>; </translation>
    </message>
    <message>
        <source>网络发送失败（%1）</source>
        <translation>network send failed (%1)</translation>
    </message>
    <message>
        <source>网络发送失败</source>
        <translation>network send failed</translation>
    </message>
    <message>
        <source>设备服务未运行</source>
        <translation>the device service is not running</translation>
    </message>
</context>
<context>
    <name>qelvo::PhoneBookEntries</name>
    <message>
        <source>通讯录读取失败，%1。
原因：%2</source>
        <translation>The phone book could not be read; %1.
Reason: %2</translation>
    </message>
</context>
<context>
    <name>qelvo::PinDialog</name>
    <message>
        <source>写入口令不对，还可以再试 %1 次。
请输入写入口令：</source>
        <translation>Wrong write PIN; %1 more tries.
Enter the write PIN:</translation>
    </message>
    <message>
        <source>修改设备或通讯录需要写入口令。
请输入写入口令：</source>
        <translation>Changing devices or the phone book needs the write PIN.
Enter the write PIN:</translation>
    </message>
    <message>
        <source>写入口令</source>
        <translation>Write PIN</translation>
    </message>
    <message>
        <source>写入被拒绝：%1</source>
        <translation>Write refused: %1</translation>
    </message>
</context>
<context>
    <name>qelvo::ServedTables</name>
    <message>
        <source>指定服务</source>
        <translation>Listed</translation>
    </message>
    <message>
        <source>全部服务</source>
        <translation>All</translation>
    </message>
</context>
<context>
    <name>qelvo::TerminalFields</name>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>ID %1 已被终端 %2使用，请换一个 ID。</source>
        <translation>ID %1 is taken by terminal %2; choose another ID.</translation>
    </message>
    <message>
        <source>%1 </source>
        <comment>a terminal without a name</comment>
        <translation>%1</translation>
    </message>
</context>
<context>
    <name>qelvo::TerminalListModel</name>
    <message>
        <source>机器类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>频道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>通讯密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>硬件序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>桌面机</source>
        <translation>Desktop unit</translation>
    </message>
    <message>
        <source>手持机</source>
        <translation>Handset</translation>
    </message>
</context>
<context>
    <name>qelvo::WriteGuard</name>
    <message>
        <source>写入口令连续输错 %1 次，写入已锁定，请 %2 分钟后再试。</source>
        <translation>The write PIN was wrong %1 times in a row; writes are locked. Try again in %2 min.</translation>
    </message>
    <message>
        <source>写入口令文件不能使用：%1</source>
        <translation>The write PIN file cannot be used: %1</translation>
    </message>
    <message>
        <source>未输入写入口令</source>
        <translation>no write PIN given</translation>
    </message>
</context>
<context>
    <name>qelvo::bulk</name>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>频道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>通讯密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>漫游模式</source>
        <translation>Roaming mode</translation>
    </message>
    <message>
        <source>漫游列表</source>
        <translation>Roaming list</translation>
    </message>
    <message>
        <source>优先服务桌台列表</source>
        <translation>Priority tables</translation>
    </message>
    <message>
        <source>次优服务桌台列表</source>
        <translation>Secondary tables</translation>
    </message>
    <message>
        <source>子网掩码</source>
        <translation>Subnet mask</translation>
    </message>
    <message>
        <source>网关地址</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>服务器地址</source>
        <translation>Server address</translation>
    </message>
    <message>
        <source>代理服务器1</source>
        <translation>Proxy server 1</translation>
    </message>
    <message>
        <source>代理服务器2</source>
        <translation>Proxy server 2</translation>
    </message>
    <message>
        <source>代理服务器3</source>
        <translation>Proxy server 3</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>On</translation>
    </message>
    <message>
        <source>频道须为 %1 到 %2 之间的整数。</source>
        <translation>The channel must be a whole number from %1 to %2.</translation>
    </message>
    <message>
        <source>通讯密码须为 %1 到 %2 之间的整数。</source>
        <translation>The password must be a whole number from %1 to %2.</translation>
    </message>
    <message>
        <source>漫游列表最多 %1 个值，每个值须为 %2 到 %3 之间的整数。</source>
        <translation>The roaming list takes at most %1 values, each a whole number from %2 to %3.</translation>
    </message>
    <message>
        <source>%1最多 %2 个桌台号，每个须为 1 到 %3 之间的整数。</source>
        <translation>%1: at most %2 table numbers, each a whole number from 1 to %3.</translation>
    </message>
    <message>
        <source>不同</source>
        <translation>differ</translation>
    </message>
    <message>
        <source>相同</source>
        <translation>same</translation>
    </message>
    <message>
        <source>已修改</source>
        <translation>changed</translation>
    </message>
    <message>
        <source>不变</source>
        <translation>unchanged</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>字段</source>
        <translation>Field</translation>
    </message>
    <message>
        <source>原值 -&gt; 新值</source>
        <translation>Old -&gt; new</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Outcome</translation>
    </message>
    <message>
        <source>原因</source>
        <translation>Reason</translation>
    </message>
    <message>
        <source>不修改</source>
        <translation>Keep</translation>
    </message>
    <message>
        <source>修改为</source>
        <translation>Set to</translation>
    </message>
    <message>
        <source>已选 %1 台设备</source>
        <translation>%1 devices selected</translation>
    </message>
    <message>
        <source>桌台号，以逗号分隔</source>
        <translation>Table numbers, comma separated</translation>
    </message>
    <message>
        <source>最多 6 个值，以逗号分隔</source>
        <translation>Up to 6 values, comma separated</translation>
    </message>
    <message>
        <source> 新值</source>
        <translation> new value</translation>
    </message>
    <message>
        <source>没有要修改的字段：请至少为一个字段选择新值。</source>
        <translation>Nothing to change: choose a new value for at least one field.</translation>
    </message>
    <message>
        <source>%1 台设备，%2 项改动；确认后开始写入。</source>
        <translation>%1 devices, %2 changes; confirm to start writing.</translation>
    </message>
    <message>
        <source>%1 成功 / %2 失败</source>
        <translation>%1 succeeded / %2 failed</translation>
    </message>
    <message>
        <source> / %1 已取消</source>
        <translation> / %1 cancelled</translation>
    </message>
    <message>
        <source>复制设置到...</source>
        <translation>Copy settings to...</translation>
    </message>
    <message>
        <source>从 %1 复制到 %2 台手持机：</source>
        <translation>Copy from %1 to %2 handsets:</translation>
    </message>
    <message>
        <source>请至少选择一组要复制的设置。</source>
        <translation>Choose at least one group of settings to copy.</translation>
    </message>
    <message>
        <source>只能从手持机复制设置。</source>
        <translation>Settings can only be copied from a handset.</translation>
    </message>
    <message>
        <source>请另外选择至少一台手持机作为复制的目标。</source>
        <translation>Select at least one other handset to copy to.</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>套用旧设备设置</source>
        <translation>Apply old device&apos;s settings</translation>
    </message>
    <message>
        <source>所选终端将改到频道 %1，全场基站都不在该频道：改后这些终端将联系不到基站。要更换全场的频道，请用“更换信道/通讯密码...”。仍要继续？</source>
        <translation>The selected terminals will move to channel %1, which no base station of the venue is on: afterwards they cannot reach a base station. To change the whole venue&apos;s channel, use “Change channel/password...”. Continue anyway?</translation>
    </message>
    <message>
        <source>所选终端将改用新的通讯密码，全场基站都不用该密码：改后这些终端将联系不到基站。要更换全场的通讯密码，请用“更换信道/通讯密码...”。仍要继续？</source>
        <translation>The selected terminals will get a new communication password, which no base station of the venue uses: afterwards they cannot reach a base station. To change the whole venue&apos;s password, use “Change channel/password...”. Continue anyway?</translation>
    </message>
    <message>
        <source>所选终端将改到频道 %1 并改用新的通讯密码，全场没有基站同时在该频道、用该密码：改后这些终端将联系不到基站。要更换全场的频道和通讯密码，请用“更换信道/通讯密码...”。仍要继续？</source>
        <translation>The selected terminals will move to channel %1 with a new communication password, and no base station of the venue is on that channel with that password: afterwards they cannot reach a base station. To change the whole venue&apos;s channel and password, use “Change channel/password...”. Continue anyway?</translation>
    </message>
    <message>
        <source> / %1 已发送</source>
        <translation> / %1 sent</translation>
    </message>
    <message>
        <source>恢复原设置</source>
        <translation>Restore previous settings</translation>
    </message>
</context>
<context>
    <name>qelvo::csv</name>
    <message>
        <source>引号之后只能是逗号或行尾</source>
        <translation>a closing quote must be followed by a comma or the end of the line</translation>
    </message>
    <message>
        <source>引号没有结束</source>
        <translation>a quote is not closed</translation>
    </message>
    <message>
        <source>无法读取文件 %1：%2</source>
        <translation>cannot read the file %1: %2</translation>
    </message>
    <message>
        <source>有不是 %1 编码的字节</source>
        <translation>has bytes that are not %1</translation>
    </message>
    <message>
        <source>含有空字符（NUL）</source>
        <translation>contains a null character (NUL)</translation>
    </message>
</context>
<context>
    <name>qelvo::ctl</name>
    <message>
        <source>首次通信</source>
        <translation>First heard</translation>
    </message>
    <message>
        <source>操作记录读取失败：%1</source>
        <translation>The journal could not be read: %1</translation>
    </message>
    <message>
        <source>通讯录已导出到 %1</source>
        <translation>Phone book exported to %1</translation>
    </message>
    <message>
        <source>设备 %1 的密钥文件未写入：%2</source>
        <translation>The key file of device %1 was not written: %2</translation>
    </message>
    <message>
        <source>设备 %1 的密钥文件已写入 %2</source>
        <translation>The key file of device %1 was written to %2</translation>
    </message>
    <message>
        <source>写入口令不对（还可以再试 %1 次）</source>
        <translation>wrong write PIN (%1 tries left)</translation>
    </message>
    <message>
        <source>写入口令不对，还可以再试 %1 次。请输入写入口令：</source>
        <translation>Wrong write PIN, %1 tries left. Write PIN: </translation>
    </message>
    <message>
        <source>请输入写入口令：</source>
        <translation>Write PIN: </translation>
    </message>
    <message>
        <source>写入被拒绝，未发送任何内容：%1</source>
        <translation>Write refused, nothing was sent: %1</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Outcome</translation>
    </message>
    <message>
        <source>编码：%1</source>
        <translation>Encoding: %1</translation>
    </message>
    <message>
        <source>通讯录是空的，没有要下载的内容。</source>
        <translation>The phone book is empty: there is nothing to download.</translation>
    </message>
    <message>
        <source>正在下载通讯录……</source>
        <translation>Downloading the phone book...</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>保存时间</source>
        <translation>Saved</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>优先服务桌台</source>
        <translation>Priority tables</translation>
    </message>
    <message>
        <source>次优服务桌台</source>
        <translation>Secondary tables</translation>
    </message>
    <message>
        <source>通讯录数据库 %1 无法使用（%2）</source>
        <translation>The phone-book database %1 cannot be used (%2)</translation>
    </message>
    <message>
        <source>设备名册未能保存：%1</source>
        <translation>The device roster was not saved: %1</translation>
    </message>
    <message>
        <source></source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>online</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>offline</translation>
    </message>
    <message>
        <source>手持机 %1 不在场所中，跳过</source>
        <translation>Handset %1 is not in the venue: skipped</translation>
    </message>
    <message>
        <source>%1 台手持机的服务桌台列表</source>
        <translation>Served tables of %1 handsets</translation>
    </message>
    <message>
        <source>已保存为服务安排“%1”</source>
        <translation>Saved as the service plan &quot;%1&quot;</translation>
    </message>
    <message>
        <source>服务安排已导出到 %1</source>
        <translation>Service plan exported to %1</translation>
    </message>
    <message>
        <source>手持机</source>
        <comment>how many handsets a plan holds</comment>
        <translation>Handsets</translation>
    </message>
    <message>
        <source>口令：</source>
        <translation>Pass phrase: </translation>
    </message>
    <message>
        <source>再输入一次口令：</source>
        <translation>Pass phrase again: </translation>
    </message>
    <message>
        <source>快照无法读取：%1</source>
        <translation>The snapshots cannot be read: %1</translation>
    </message>
    <message>
        <source>没有名为 “%1” 的快照（qelvoctl snapshot list 列出全部）</source>
        <translation>No snapshot named “%1” (qelvoctl snapshot list lists them all)</translation>
    </message>
    <message>
        <source>快照 %1 无法读取：%2</source>
        <translation>Snapshot %1 cannot be read: %2</translation>
    </message>
    <message>
        <source>快照未能保存：%1</source>
        <translation>The snapshot was not saved: %1</translation>
    </message>
    <message>
        <source>快照 %1 已保存：%2 台设备，通讯录 %3 条，服务安排 %4 个。</source>
        <translation>Snapshot %1 saved: %2 devices, %3 phone-book entries, %4 service plans.</translation>
    </message>
    <message>
        <source>快照</source>
        <translation>Snapshot</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>通讯录</source>
        <translation>Phone book</translation>
    </message>
    <message>
        <source>服务安排</source>
        <translation>Plans</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Passwords</translation>
    </message>
    <message>
        <source>有</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>无</source>
        <translation>no</translation>
    </message>
    <message>
        <source>现场的设备名册、通讯录或服务安排无法读取：%1</source>
        <translation>The roster, phone book or service plans cannot be read: %1</translation>
    </message>
    <message>
        <source>--with-secrets 需要口令（在终端输入两次相同的口令，或设置 %1）。</source>
        <translation>--with-secrets needs a pass phrase (type the same one twice on the terminal, or set %1).</translation>
    </message>
    <message>
        <source>文件 %1 未能写入：%2</source>
        <translation>The file %1 was not written: %2</translation>
    </message>
    <message>
        <source>快照 %1 已导出到 %2，密码以口令封存。</source>
        <translation>Snapshot %1 exported to %2, its passwords sealed with the pass phrase.</translation>
    </message>
    <message>
        <source>快照 %1 已导出到 %2，不含密码。</source>
        <translation>Snapshot %1 exported to %2, without its passwords.</translation>
    </message>
    <message>
        <source>文件 %1 无法读取：%2</source>
        <translation>The file %1 cannot be read: %2</translation>
    </message>
    <message>
        <source>文件 %1 不是快照文件：它大于 %2 MB。</source>
        <translation>The file %1 is not a snapshot file: it is larger than %2 MB.</translation>
    </message>
    <message>
        <source>%1：%2 未导入。</source>
        <translation>%1: %2 Nothing was imported.</translation>
    </message>
    <message>
        <source>%1：已有名为 “%2” 的快照，未导入。</source>
        <translation>%1: a snapshot named “%2” is kept already; nothing was imported.</translation>
    </message>
    <message>
        <source>快照 %1 已导入：%2 台设备，含密码。</source>
        <translation>Snapshot %1 imported: %2 devices, with their passwords.</translation>
    </message>
    <message>
        <source>快照 %1 已导入：%2 台设备，文件中没有密码，比较时不比较密码。</source>
        <translation>Snapshot %1 imported: %2 devices; the file holds no passwords, so comparisons leave them out.</translation>
    </message>
    <message>
        <source>此恢复将全场更换信道/通讯密码（先终端，后基站），写入期间终端会暂时联系不到基站。确定要继续吗？ (--yes answers yes)</source>
        <translation>This restore moves the whole venue to another channel or communication password (terminals first, base stations last); while it is written the terminals cannot reach the base stations for a while. Continue? (--yes answers yes)</translation>
    </message>
</context>
<context>
    <name>qelvo::files</name>
    <message>
        <source>%1 字节</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>是文件夹，不是普通文件</source>
        <translation>it is a folder, not a regular file</translation>
    </message>
    <message>
        <source>是命名管道（FIFO），不是普通文件</source>
        <translation>it is a FIFO (named pipe), not a regular file</translation>
    </message>
    <message>
        <source>是设备文件，不是普通文件</source>
        <translation>it is a device, not a regular file</translation>
    </message>
    <message>
        <source>是套接字，不是普通文件</source>
        <translation>it is a socket, not a regular file</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>是指向 %1 的链接，但链接目标不存在</source>
        <translation>it is a link to %1, which does not exist</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>there is no such file</translation>
    </message>
    <message>
        <source>无法打开（%1）</source>
        <translation>cannot open it: %1</translation>
    </message>
    <message>
        <source>文件超过 %1</source>
        <translation>it is larger than %1</translation>
    </message>
    <message>
        <source>读取失败（%1）</source>
        <translation>cannot read it: %1</translation>
    </message>
    <message>
        <source>没有权限</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>不存在</source>
        <translation>it does not exist</translation>
    </message>
    <message>
        <source>地址已被其他程序占用</source>
        <translation>the address is in use by another program</translation>
    </message>
    <message>
        <source>本机没有这个地址</source>
        <translation>this computer has no such address</translation>
    </message>
    <message>
        <source>磁盘已满</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>文件系统是只读的</source>
        <translation>the file system is read-only</translation>
    </message>
</context>
<context>
    <name>qelvo::import</name>
    <message>
        <source>新增</source>
        <translation>New</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>不变</source>
        <translation>Unchanged</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>变化</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>文件：%1</source>
        <translation>File: %1</translation>
    </message>
    <message>
        <source>（猜测，乱码时请换一种编码）</source>
        <translation>(a guess; pick another if the text looks garbled)</translation>
    </message>
    <message>
        <source>（文件标明了 UTF-8 编码）</source>
        <translation>(the file declares UTF-8)</translation>
    </message>
    <message>
        <source>无法导入：%1。</source>
        <translation>Cannot import: %1.</translation>
    </message>
    <message>
        <source>原用户名</source>
        <translation>Old name</translation>
    </message>
    <message>
        <source>文件中共 %1 条，新增和替换的在前；前 %2 条保存后如下：</source>
        <translation>%1 entries in the file, new and replaced first; the first %2 as they will be stored:</translation>
    </message>
</context>
<context>
    <name>qelvo::journal</name>
    <message>
        <source>通讯录数据库中的操作记录表不是本软件的格式：操作记录已停用，该表保持原样。设置照常进行，但不再被记录。</source>
        <translation>The journal table in the phone book database is not in this program&apos;s format: the journal is off and the table is left as it is. Settings work as usual but are no longer recorded.</translation>
    </message>
    <message>
        <source>通讯录数据库文件已损坏：操作记录已停用，修复数据库文件后恢复。</source>
        <translation>The phone book database file is damaged: the journal is off until the file is repaired.</translation>
    </message>
    <message>
        <source>操作记录无法写入：设置照常进行，但可能没有被记录。</source>
        <translation>The journal cannot be written: settings work as usual but may not be recorded.</translation>
    </message>
    <message>
        <source>
原因：</source>
        <translation>
Reason: </translation>
    </message>
    <message>
        <source>撤销所需的密钥无法使用：设备设置和通讯录照常写入并记录，但这些修改无法撤销。</source>
        <translation>The key that undo needs cannot be used: device settings and the phone book are written and journalled as usual, but these changes cannot be undone.</translation>
    </message>
</context>
<context>
    <name>qelvo::overview</name>
    <message>
        <source>%1 / %2 台</source>
        <translation>%1 / %2 devices</translation>
    </message>
    <message>
        <source>问题 %1</source>
        <translation>Problems %1</translation>
    </message>
    <message>
        <source>%1 %2 现在%3，无法打开它的设置。</source>
        <translation>%1 %2 is %3 now; its settings cannot be opened.</translation>
    </message>
    <message>
        <source>从名册中删除选中的 %1 台设备？</source>
        <translation>Remove the %1 selected devices from the roster?</translation>
    </message>
    <message>
        <source>无法从名册中删除：%1</source>
        <translation>Cannot remove from the roster: %1</translation>
    </message>
    <message>
        <source>请先选择要设置的设备。</source>
        <translation>Select the devices to set first.</translation>
    </message>
    <message>
        <source>刚刚</source>
        <translation>just now</translation>
    </message>
    <message>
        <source>%1 分钟前</source>
        <translation>%1 min ago</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>信道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>最后通信</source>
        <translation>Last heard</translation>
    </message>
    <message>
        <source>问题</source>
        <translation>Problem</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>online</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>offline</translation>
    </message>
    <message>
        <source>重启中</source>
        <translation>restarting</translation>
    </message>
    <message>
        <source>未响应</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>%1 恢复</source>
        <translation>%1 is back</translation>
    </message>
    <message>
        <source>基站 %1</source>
        <translation>Base station %1</translation>
    </message>
    <message>
        <source>桌面机 %1</source>
        <translation>Desktop unit %1</translation>
    </message>
    <message>
        <source>手持机 %1</source>
        <translation>Handset %1</translation>
    </message>
    <message>
        <source>%1 未响应</source>
        <translation>%1 not answering</translation>
    </message>
    <message>
        <source>%1 重启后未恢复</source>
        <translation>%1 did not come back after restart</translation>
    </message>
    <message>
        <source>%1 离线</source>
        <translation>%1 offline</translation>
    </message>
    <message>
        <source>%1 台设备离线</source>
        <translation>%1 devices offline</translation>
    </message>
    <message>
        <source>%1 台设备恢复</source>
        <translation>%1 devices back</translation>
    </message>
    <message>
        <source>设备状态</source>
        <translation>Device state</translation>
    </message>
    <message>
        <source>，</source>
        <comment>between the parts of a notice</comment>
        <translation>, </translation>
    </message>
    <message>
        <source>设备离线</source>
        <translation>Device offline</translation>
    </message>
    <message>
        <source>设备恢复</source>
        <translation>Device back</translation>
    </message>
    <message>
        <source>餐娱内通管理软件</source>
        <translation>Venue Intercom Manager</translation>
    </message>
    <message>
        <source>设备总览(&amp;V)...</source>
        <translation>Device &amp;overview...</translation>
    </message>
    <message>
        <source>设备名册无法保存：%1
设备总览仍然显示，但本次听到的设备不会被记住。</source>
        <translation>The device roster cannot be saved: %1
The overview still shows, but devices heard now will not be remembered.</translation>
    </message>
    <message>
        <source>设备名册无法完整读取：%1
设备总览只显示读出的 %2 台设备和本次听到的设备。</source>
        <translation>The device roster cannot be read in full: %1
The overview shows only the %2 devices read and those heard now.</translation>
    </message>
    <message>
        <source>名册中还没有报告过设置的设备：请先刷新设备列表。</source>
        <translation>No device in the roster has reported its settings yet: refresh the device lists first.</translation>
    </message>
    <message>
        <source>%1 %2 没有替换离线的设备，没有可套用的旧设备设置。</source>
        <translation>%1 %2 did not replace an offline device: there are no old settings to apply.</translation>
    </message>
    <message>
        <source>旧设备 %1 没有保存的设置，无法套用。</source>
        <translation>The old device %1 has no stored settings to apply.</translation>
    </message>
    <message>
        <source>%1 %2 还没有报告它的设置，请稍后再试。</source>
        <translation>%1 %2 has not reported its settings yet; please try again later.</translation>
    </message>
    <message>
        <source>%1 已套用旧设备 %2 的设置。</source>
        <translation>%1 now holds the settings of the old device %2. </translation>
    </message>
    <message>
        <source>%1 已有旧设备 %2 的设置，无需写入。</source>
        <translation>%1 already holds the settings of the old device %2; nothing to write. </translation>
    </message>
    <message>
        <source>从名册中删除旧设备 %1？</source>
        <translation>Remove the old device %1 from the roster?</translation>
    </message>
    <message>
        <source>未确认</source>
        <translation>Unconfirmed</translation>
    </message>
    <message>
        <source>设备总览</source>
        <translation>Device overview</translation>
    </message>
    <message>
        <source>请选择要互相复制设置的手持机（至少两台）。</source>
        <translation>Select the handsets to copy settings between (at least two).</translation>
    </message>
    <message>
        <source>采用设备设置(&amp;K)</source>
        <translation>&amp;Keep device settings</translation>
    </message>
    <message>
        <source>采用设备设置</source>
        <translation>Keep device settings</translation>
    </message>
    <message>
        <source>恢复原设置(&amp;T)...</source>
        <translation>Res&amp;tore previous settings...</translation>
    </message>
    <message>
        <source>恢复原设置</source>
        <translation>Restore previous settings</translation>
    </message>
    <message>
        <source>选中的设备没有在设备端被改动的设置。</source>
        <translation>None of the selected devices has settings changed at the device.</translation>
    </message>
    <message>
        <source>%1 %2 被改动的设置不能在这里写回，请在它的设置窗口中修改。</source>
        <translation>The changed settings of %1 %2 cannot be written back here; change them in its settings window.</translation>
    </message>
    <message>
        <source>%1，设备端被改动：%2</source>
        <translation>%1, changed at the device: %2</translation>
    </message>
    <message>
        <source>%1 设备端被改动：%2</source>
        <translation>%1 changed at the device: %2</translation>
    </message>
    <message>
        <source>设备端被改动</source>
        <translation>Changed at the device</translation>
    </message>
    <message>
        <source>%1 台设备的设置在设备端被改动，见设备总览</source>
        <translation>Settings of %1 devices were changed at the devices; see the device overview</translation>
    </message>
    <message>
        <source>请先选择一台设备。</source>
        <translation>Select a device first.</translation>
    </message>
</context>
<context>
    <name>qelvo::phonebook</name>
    <message>
        <source>通讯录是只读的，修改未保存。</source>
        <translation>The phone book is read-only; the change was not saved.</translation>
    </message>
    <message>
        <source>通讯录正被其他程序使用，修改未保存，请稍后再试。</source>
        <translation>Another program is using the phone book; the change was not saved. Try again later.</translation>
    </message>
    <message>
        <source>通讯录数据库文件已损坏，修改未保存。请先修复数据库文件（本软件启动时会提示修复）。</source>
        <translation>The phone book database file is damaged; changes were not saved. Repair the file first (the program offers this at start).</translation>
    </message>
    <message>
        <source>通讯录的修改未能保存。</source>
        <translation>The change to the phone book could not be saved.</translation>
    </message>
    <message>
        <source>
原因：</source>
        <translation>
Reason: </translation>
    </message>
    <message>
        <source>列表可能不完整</source>
        <translation>the list may be incomplete</translation>
    </message>
    <message>
        <source>通讯录数据库无法打开或已损坏</source>
        <translation>the phone book database cannot be opened or is damaged</translation>
    </message>
    <message>
        <source>通讯录读取失败（%1）</source>
        <translation>the phone book could not be read (%1)</translation>
    </message>
    <message>
        <source>
通讯录现有 %1 条；下载到手持机时最多 %2 条。</source>
        <translation>
The phone book now has %1 entries; handsets take at most %2.</translation>
    </message>
    <message>
        <source>文件未写入</source>
        <translation>the file was not written</translation>
    </message>
    <message>
        <source>第 %1 行：</source>
        <translation>line %1: </translation>
    </message>
    <message>
        <source>将新增 %1 条，替换 %2 条，%3 条不变；通讯录中文件没有的 %4 条保留，不删除。</source>
        <translation>%1 new, %2 replaced, %3 unchanged; the %4 entries not in the file are kept.</translation>
    </message>
    <message>
        <source>
导入后通讯录共 %1 条；下载到手持机时最多 %2 条。</source>
        <translation>
After import the phone book has %1 entries; handsets take at most %2.</translation>
    </message>
    <message>
        <source>ID“%1”不是 %2 到 %3 之间的整数</source>
        <translation>ID &quot;%1&quot; is not a whole number from %2 to %3</translation>
    </message>
    <message>
        <source>缺少用户名</source>
        <translation>the user name is missing</translation>
    </message>
    <message>
        <source>只能有 ID 和用户名两列</source>
        <translation>only two columns, ID and user name, are allowed</translation>
    </message>
    <message>
        <source>ID %1 与第 %2 行重复</source>
        <translation>ID %1 is also on line %2</translation>
    </message>
    <message>
        <source>用户名含有设备字符集（%1）无法表示的字符</source>
        <translation>the user name holds characters the devices&apos; character set (%1) cannot show</translation>
    </message>
    <message>
        <source>用户名“%1”超过 %2 字节</source>
        <translation>the user name &quot;%1&quot; is longer than %2 bytes</translation>
    </message>
    <message>
        <source>文件中没有通讯录条目</source>
        <translation>the file holds no phone book entries</translation>
    </message>
    <message>
        <source>通讯录导入失败：%1。
通讯录没有任何改动。</source>
        <translation>Phone book import failed: %1.
The phone book was not changed.</translation>
    </message>
    <message>
        <source>这些条目的用户名含有设备字符集（%1）无法表示的字节，无法原样写入文件：%2。
请先修改这些用户名。文件未写入。</source>
        <translation>These entries&apos; names hold bytes the device character set (%1) cannot represent and cannot be written as they are: %2.
Change these names first. The file was not written.</translation>
    </message>
    <message>
        <source>数据库文件是只读的</source>
        <translation>the database file is read-only</translation>
    </message>
    <message>
        <source>数据库正被其他程序使用</source>
        <translation>another program is using the database</translation>
    </message>
    <message>
        <source>数据库文件已损坏</source>
        <translation>the database file is damaged</translation>
    </message>
    <message>
        <source>数据库读写失败</source>
        <translation>the database could not be read or written</translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>通讯录没有改动：文件中的 %1 条与通讯录中的相同。</source>
        <translation>The phone book is unchanged: the %1 entries of the file are the same as in the book.</translation>
    </message>
    <message>
        <source>已导入通讯录：新增 %1 条，替换 %2 条，%3 条不变。</source>
        <translation>Phone book imported: %1 added, %2 replaced, %3 unchanged.</translation>
    </message>
</context>
<context>
    <name>qelvo::plan</name>
    <message>
        <source>服务安排</source>
        <translation>Service plan</translation>
    </message>
    <message>
        <source>如 午市、晚市</source>
        <translation>e.g. Lunch, Dinner</translation>
    </message>
    <message>
        <source>每个桌台都有手持机服务。</source>
        <translation>Every table is served by a handset.</translation>
    </message>
    <message>
        <source>无人服务的桌台（%1 个）：%2</source>
        <translation>Tables served by nobody (%1): %2</translation>
    </message>
    <message>
        <source>桌台号须为 1 到 999 之间的整数：%1</source>
        <translation>A table number must be a whole number from 1 to 999: %1</translation>
    </message>
    <message>
        <source>已有名为“%1”的计划，要用现在的安排替换它吗？</source>
        <translation>A plan named &quot;%1&quot; exists. Replace it with the current layout?</translation>
    </message>
    <message>
        <source>计划“%1”已保存（%2 台手持机）。</source>
        <translation>Plan &quot;%1&quot; saved (%2 handsets).</translation>
    </message>
    <message>
        <source>计划“%1”中有 %2 台手持机不在名册中，已略过：%3</source>
        <translation>%2 handsets of plan &quot;%1&quot; are not in the roster and were skipped: %3</translation>
    </message>
    <message>
        <source>请先选择要删除的计划。</source>
        <translation>Choose the plan to delete first.</translation>
    </message>
    <message>
        <source>删除计划“%1”？</source>
        <translation>Delete plan &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>导出服务安排</source>
        <translation>Export service plan</translation>
    </message>
    <message>
        <source>无法导出服务安排：%1</source>
        <translation>Cannot export the service plan: %1</translation>
    </message>
    <message>
        <source>导入服务安排</source>
        <translation>Import service plan</translation>
    </message>
    <message>
        <source>无法导入服务安排：%1</source>
        <translation>Cannot import the service plan: %1</translation>
    </message>
    <message>
        <source>已导入 %1 台手持机的服务桌台列表；尚未写入手持机。</source>
        <translation>Served tables of %1 handsets imported; nothing is written to the handsets yet.</translation>
    </message>
    <message>
        <source>每台手持机的服务桌台列表都已与此安排相同，无需写入。</source>
        <translation>Every handset already holds the served tables of this plan; nothing to write.</translation>
    </message>
    <message>
        <source>此安排下有 %1 个桌台无人服务：%2
仍要应用吗？</source>
        <translation>%1 tables are served by nobody in this plan: %2
Apply it anyway?</translation>
    </message>
    <message>
        <source>服务安排：%1</source>
        <translation>Service plan: %1</translation>
    </message>
    <message>
        <source>名册中没有报告过设置的手持机。</source>
        <translation>The roster holds no handset that has reported its settings.</translation>
    </message>
    <message>
        <source>第 %1 行：%2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message>
        <source>请先选择一台手持机。</source>
        <translation>Select a handset first.</translation>
    </message>
    <message>
        <source>请填写要分配的桌台号。</source>
        <translation>Enter the table numbers to assign.</translation>
    </message>
    <message>
        <source>无法分配给手持机 %1：%2</source>
        <translation>Cannot assign to handset %1: %2</translation>
    </message>
    <message>
        <source>请选择移出和移入的手持机。</source>
        <translation>Choose the handset to move from and the one to move to.</translation>
    </message>
    <message>
        <source>移出和移入的是同一台手持机。</source>
        <translation>The handset to move from and to is the same.</translation>
    </message>
    <message>
        <source>无法移交到手持机 %1：%2</source>
        <translation>Cannot move to handset %1: %2</translation>
    </message>
    <message>
        <source>手持机 %1 的%2已损坏，未载入此计划。</source>
        <translation>The %2 of handset %1 is damaged; the plan was not loaded.</translation>
    </message>
    <message>
        <source>应有 %1 列：%2。</source>
        <translation>%1 columns expected: %2.</translation>
    </message>
    <message>
        <source>ID 须为 %1 到 %2 之间的整数。</source>
        <translation>The ID must be a whole number from %1 to %2.</translation>
    </message>
    <message>
        <source>没有 ID 为 %1 的手持机。</source>
        <translation>There is no handset with ID %1.</translation>
    </message>
    <message>
        <source>名册中没有硬件序列号为 %1 的手持机。</source>
        <translation>The roster has no handset with serial %1.</translation>
    </message>
    <message>
        <source>硬件序列号 %1 的手持机 ID 是 %2，不是 %3。</source>
        <translation>The handset with serial %1 has ID %2, not %3.</translation>
    </message>
    <message>
        <source>手持机 %1 已在第 %2 行。</source>
        <translation>Handset %1 is already on line %2.</translation>
    </message>
    <message>
        <source>文件中没有手持机的服务桌台列表。</source>
        <translation>The file holds no handset&apos;s served tables.</translation>
    </message>
    <message>
        <source> 等 %1 个桌台</source>
        <translation> (%1 tables in all)</translation>
    </message>
    <message>
        <source>待写入</source>
        <translation>to write</translation>
    </message>
    <message>
        <source>手持机</source>
        <translation>Handset</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>桌台</source>
        <translation>Table</translation>
    </message>
    <message>
        <source>优先服务的手持机</source>
        <translation>First-priority handsets</translation>
    </message>
    <message>
        <source>次优服务的手持机</source>
        <translation>Second-priority handsets</translation>
    </message>
    <message>
        <source>无人服务</source>
        <translation>served by nobody</translation>
    </message>
    <message>
        <source>%1：没有这个名称的计划。</source>
        <translation>%1: there is no plan of that name.</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1：另一个程序正在使用通讯录数据库，请稍后再试。</source>
        <translation>%1: another program is using the phone-book database; try again shortly.</translation>
    </message>
    <message>
        <source>%1：通讯录数据库不可用。</source>
        <translation>%1: the phone-book database is unusable.</translation>
    </message>
    <message>
        <source>%1：通讯录数据库出错（%2）。</source>
        <translation>%1: the phone-book database failed (%2).</translation>
    </message>
    <message>
        <source>计划名称须为 1 到 %1 个字符，不含控制字符。</source>
        <translation>A plan name must be 1 to %1 characters without control characters.</translation>
    </message>
    <message>
        <source>无法读取计划列表</source>
        <translation>Cannot read the list of plans</translation>
    </message>
    <message>
        <source>无法保存计划“%1”</source>
        <translation>Cannot save plan &quot;%1&quot;</translation>
    </message>
    <message>
        <source>无法载入计划“%1”</source>
        <translation>Cannot load plan &quot;%1&quot;</translation>
    </message>
    <message>
        <source>无法删除计划“%1”</source>
        <translation>Cannot delete plan &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>qelvo::startup</name>
    <message>
        <source>默认值</source>
        <translation>default</translation>
    </message>
    <message>
        <source>环境变量 %1</source>
        <translation>environment variable %1</translation>
    </message>
    <message>
        <source>配置文件 %1</source>
        <translation>configuration file %1</translation>
    </message>
    <message>
        <source>不是可用的地址（应为“主机:端口”）：%1</source>
        <translation>is not a usable address (host:port expected): %1</translation>
    </message>
    <message>
        <source>无法绑定：%1</source>
        <translation>cannot be bound: %1</translation>
    </message>
    <message>
        <source>不是系统认识的字符集；设备服务和控制台都改用 %1</source>
        <translation>is not a character set this system knows; the device service and the console use %1 instead</translation>
    </message>
    <message>
        <source>不是 ASCII 字符保持不变的 8 位字符集（可用 GBK、GB18030、BIG5、UTF-8 等）；设备服务和控制台都改用 %1</source>
        <translation>is not an 8-bit character set that keeps ASCII as it is (GBK, GB18030, BIG5, UTF-8 ... are); the device service and the console use %1 instead</translation>
    </message>
    <message>
        <source>不能用作场所密钥：%1</source>
        <translation>cannot be used as the venue key: %1</translation>
    </message>
    <message>
        <source>设备服务未能启动：控制台收不到任何设备，列表会一直是空的，也无法设置设备。</source>
        <translation>The device service did not start: the console hears no device, the lists stay empty and no device can be set.</translation>
    </message>
    <message>
        <source>配置文件 %1 无法读取：%2。</source>
        <translation>The configuration file %1 cannot be read: %2.</translation>
    </message>
    <message>
        <source>设置 %1（%2）的值“%3”%4。</source>
        <translation>Setting %1 (%2), value &quot;%3&quot;, %4.</translation>
    </message>
    <message>
        <source>请修正设置后重新启动本软件。</source>
        <translation>Correct the settings and start the console again.</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>无法打开文件（%1）</source>
        <translation>cannot open the file (%1)</translation>
    </message>
    <message>
        <source>文件不属于当前用户</source>
        <translation>the file does not belong to the current user</translation>
    </message>
    <message>
        <source>其他用户可以访问该文件（权限 %1），请执行 chmod 600</source>
        <translation>other users can access the file (mode %1); run chmod 600</translation>
    </message>
    <message>
        <source>文件应为 32 字节，实际更长</source>
        <translation>the file should be 32 bytes but is longer</translation>
    </message>
    <message>
        <source>文件应为 32 字节，实为 %1 字节</source>
        <translation>the file should be 32 bytes but is %1</translation>
    </message>
    <message>
        <source>未设置 HOME 和 XDG_CONFIG_HOME，无法确定场所密钥文件的位置</source>
        <translation>neither HOME nor XDG_CONFIG_HOME is set, so the venue key file&apos;s place is not known</translation>
    </message>
    <message>
        <source>不能用作控制台签名密钥：%1</source>
        <translation>cannot be used as the console&apos;s signing key: %1</translation>
    </message>
</context>
<context>
    <name>qelvo::status</name>
    <message>
        <source>基站 %1/%2 在线</source>
        <translation>Base stations %1/%2 online</translation>
    </message>
    <message>
        <source>桌面机 %1/%2</source>
        <translation>Desktop units %1/%2</translation>
    </message>
    <message>
        <source>手持机 %1/%2</source>
        <translation>Handsets %1/%2</translation>
    </message>
    <message>
        <source>通讯录 %1/%2</source>
        <translation>Phone book %1/%2</translation>
    </message>
    <message>
        <source>设备服务未运行</source>
        <translation>the device service is not running</translation>
    </message>
    <message>
        <source>%1 台设备离线</source>
        <translation>%1 devices offline</translation>
    </message>
    <message>
        <source>未认证数据包 %1</source>
        <translation>Unauthenticated packets %1</translation>
    </message>
    <message>
        <source>问题 %1</source>
        <translation>Problems %1</translation>
    </message>
    <message>
        <source>设备总览 (Ctrl+L)</source>
        <translation>Device overview (Ctrl+L)</translation>
    </message>
    <message>
        <source>%1 台设备未响应</source>
        <translation>%1 devices not answering</translation>
    </message>
</context>
<context>
    <name>qelvo::ui</name>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>请输入一个介于 %1 和 %2 之间的整数。</source>
        <translation>Enter a whole number from %1 to %2.</translation>
    </message>
    <message>
        <source>请输入一个整数。</source>
        <translation>Enter a whole number.</translation>
    </message>
    <message>
        <source>是(&amp;Y)</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>否(&amp;N)</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
</context>
<context>
    <name>qelvo::undo</name>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>频道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>通讯密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>漫游模式</source>
        <translation>Roaming mode</translation>
    </message>
    <message>
        <source>漫游列表</source>
        <translation>Roaming list</translation>
    </message>
    <message>
        <source>优先服务桌台列表</source>
        <translation>Priority tables</translation>
    </message>
    <message>
        <source>次优服务桌台列表</source>
        <translation>Secondary tables</translation>
    </message>
    <message>
        <source>区域密码</source>
        <translation>Area password</translation>
    </message>
    <message>
        <source>IP地址</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>子网掩码</source>
        <translation>Subnet mask</translation>
    </message>
    <message>
        <source>网关地址</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>代理服务器1</source>
        <translation>Proxy 1</translation>
    </message>
    <message>
        <source>代理服务器2</source>
        <translation>Proxy 2</translation>
    </message>
    <message>
        <source>代理服务器3</source>
        <translation>Proxy 3</translation>
    </message>
    <message>
        <source>服务器地址</source>
        <translation>Server address</translation>
    </message>
    <message>
        <source>基站设置</source>
        <translation>Base station settings</translation>
    </message>
    <message>
        <source>终端设置</source>
        <translation>Terminal settings</translation>
    </message>
    <message>
        <source>批量设置</source>
        <translation>Bulk settings</translation>
    </message>
    <message>
        <source>通讯录修改</source>
        <translation>Phone book edit</translation>
    </message>
    <message>
        <source>更换信道/通讯密码</source>
        <translation>Change channel/password</translation>
    </message>
    <message>
        <source>区域密码须为 %1 到 %2 之间的整数。</source>
        <translation>The area password must be a whole number from %1 to %2.</translation>
    </message>
    <message>
        <source>手持机的 ID 须为 %1 到 %2 之间的整数。</source>
        <translation>A handset&apos;s ID must be a whole number from %1 to %2.</translation>
    </message>
    <message>
        <source>桌面机的 ID 须为 %1 到 %2 之间的整数。</source>
        <translation>A desktop unit&apos;s ID must be a whole number from %1 to %2.</translation>
    </message>
    <message>
        <source>通讯录的 ID 须为 %1 到 %2 之间的整数。</source>
        <translation>A phone-book ID must be a whole number from %1 to %2.</translation>
    </message>
    <message>
        <source>、</source>
        <comment>between serials</comment>
        <translation>, </translation>
    </message>
    <message>
        <source>开</source>
        <translation>On</translation>
    </message>
    <message>
        <source>关</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>通讯录校验码</source>
        <translation>Phone-book CRCs</translation>
    </message>
    <message>
        <source>固件版本</source>
        <translation>Firmware version</translation>
    </message>
</context>
<context>
    <name>qelvo::venue</name>
    <message>
        <source>基站</source>
        <translation>Base station</translation>
    </message>
    <message>
        <source>桌面机</source>
        <translation>Desktop unit</translation>
    </message>
    <message>
        <source>手持机</source>
        <translation>Handset</translation>
    </message>
    <message>
        <source>基站 %1</source>
        <translation>Base station %1</translation>
    </message>
    <message>
        <source>ID %1 重复（%2 台设备）</source>
        <translation>ID %1 duplicated (%2 devices)</translation>
    </message>
    <message>
        <source>基站之间的信道或通讯密码不一致</source>
        <translation>Base stations differ in channel or password</translation>
    </message>
    <message>
        <source>%1 的信道 %2 与基站的 %3 不同</source>
        <translation>%1 is on channel %2, base stations on %3</translation>
    </message>
    <message>
        <source>%1 的通讯密码与基站的不同</source>
        <translation>%1 has a password different from the base stations&apos;</translation>
    </message>
    <message>
        <source>桌面机 %1 没有在线的手持机服务</source>
        <translation>Desktop unit %1 has no online handset serving it</translation>
    </message>
    <message>
        <source>手持机 %1 服务的桌号 %2 没有对应的桌面机</source>
        <translation>Handset %1 serves tables %2 that have no desktop unit</translation>
    </message>
    <message>
        <source>通讯录中的 %1（%2）没有对应的设备</source>
        <translation>Phone book entry %1 (%2) has no device</translation>
    </message>
    <message>
        <source>通讯录中 %1 的名称“%2”与设备的“%3”不同</source>
        <translation>Phone book name of %1 &quot;%2&quot; differs from the device&apos;s &quot;%3&quot;</translation>
    </message>
    <message>
        <source>等待</source>
        <translation>waiting</translation>
    </message>
    <message>
        <source>进行中</source>
        <translation>running</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>未响应</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>设置未生效</source>
        <translation>not applied</translation>
    </message>
    <message>
        <source>未能发送</source>
        <translation>not sent</translation>
    </message>
    <message>
        <source>已发送</source>
        <translation>sent</translation>
    </message>
    <message>
        <source>无法撤销：%1</source>
        <translation>Cannot undo: %1</translation>
    </message>
    <message>
        <source>已修改</source>
        <translation>Changed</translation>
    </message>
    <message>
        <source>不变</source>
        <translation>Unchanged</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>此记录写入时未保存撤销所需的原值（由较早版本的软件写入，或写入未能保存）。</source>
        <translation>the values needed to undo it were not kept when the entry was written (an older version of the software wrote it, or the write was not stored).</translation>
    </message>
    <message>
        <source>写入前设备的设置未知，没有可恢复的原值。</source>
        <translation>the device&apos;s settings before the write are not known, so there are no values to put back.</translation>
    </message>
    <message>
        <source>为撤销保存的密码无法解封（%1）。</source>
        <translation>the passwords kept for the undo cannot be unsealed (%1).</translation>
    </message>
    <message>
        <source>为撤销保存的原值已损坏。</source>
        <translation>the values kept for the undo are damaged.</translation>
    </message>
    <message>
        <source>原因不明（%1）。</source>
        <translation>unknown reason (%1).</translation>
    </message>
    <message>
        <source>操作记录无法读取。</source>
        <translation>the journal cannot be read.</translation>
    </message>
    <message>
        <source>为撤销保存的原值与此记录不符。</source>
        <translation>the values kept for the undo do not match this entry.</translation>
    </message>
    <message>
        <source>此记录没有改动。</source>
        <translation>this entry changed nothing.</translation>
    </message>
    <message>
        <source>(无)</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>通讯录读取失败（%1）。</source>
        <translation>the phone book could not be read (%1).</translation>
    </message>
    <message>
        <source>ID %1 修改前的内容未知。</source>
        <translation>what ID %1 held before the change is not known.</translation>
    </message>
    <message>
        <source>(删除)</source>
        <translation>(delete)</translation>
    </message>
    <message>
        <source>此类记录不改动设置或通讯录。</source>
        <translation>entries of this kind change neither settings nor the phone book.</translation>
    </message>
    <message>
        <source>%1：此次未写入，无需撤销</source>
        <translation>%1: not written by this run, nothing to undo</translation>
    </message>
    <message>
        <source>此批量设置没有设备。</source>
        <translation>this bulk run has no devices.</translation>
    </message>
    <message>
        <source>撤销 #%1（%2 %3）</source>
        <translation>Undo #%1 (%2 %3)</translation>
    </message>
    <message>
        <source>%1（%2）替换了离线的 %3</source>
        <translation>%1 (%2) replaces the offline %3</translation>
    </message>
    <message>
        <source>%1（%2）替换了离线的 %3（%4）</source>
        <translation>%1 (%2) replaces the offline %3 (%4)</translation>
    </message>
    <message>
        <source>；另有 %1 台同 ID 的离线设备，取了最近通信的一台</source>
        <translation>; %1 more offline device(s) with this ID, the most recently heard was taken</translation>
    </message>
    <message>
        <source>；旧设备没有保存的设置</source>
        <translation>; the old device has no stored settings</translation>
    </message>
    <message>
        <source>为撤销保存的原值无法用撤销密钥核对（%1）。</source>
        <translation>the values kept for the undo cannot be checked with the undo key (%1).</translation>
    </message>
    <message>
        <source>为撤销保存的原值已损坏：它与其校验码不符，已在本软件之外被改动。</source>
        <translation>the values kept for the undo are damaged: they do not match their check code, so they were changed outside this program.</translation>
    </message>
    <message>
        <source>为撤销保存的原值没有校验码（由较早版本的软件写入，或写入时撤销密钥不可用），无法确认它未被改动。</source>
        <translation>the values kept for the undo carry no check code (written by an older version of this program, or while the undo key could not be used), so nothing shows they are unchanged.</translation>
    </message>
    <message>
        <source>要写回的设置不符合设置规则：%1</source>
        <translation>the settings to write back break the rules of the settings: %1</translation>
    </message>
    <message>
        <source>要恢复的通讯录不符合通讯录的规则：%1</source>
        <translation>the phone book to put back breaks the rules of the phone book: %1</translation>
    </message>
    <message>
        <source>此次写入未生效、没有可撤销的改动，已略去：%1</source>
        <translation>Left out, their write of this run did not take and there is nothing to undo: %1</translation>
    </message>
    <message>
        <source>%1中有不在 1 到 %2 之间的桌台号。</source>
        <translation>%1 holds a table number outside 1 to %2.</translation>
    </message>
    <message>
        <source>此记录是“更换信道/通讯密码”的一步，单独撤销会让设备与基站不在同一频道或通讯密码上，从而联系不到。要换回原设置，请打开“更换信道/通讯密码...”：更换未完成时按“回退...”，已完成时再把全场更换回原来的频道。</source>
        <translation>this entry is a step of “Change channel/password”; undone on its own it would leave devices on another channel or password than their base stations, out of reach. To go back, open “Change channel/password...”: while the change is unfinished press “Roll back...”, once it is done change the whole venue back to the old channel.</translation>
    </message>
    <message>
        <source>写入后，%1 台终端所在的频道和通讯密码将没有基站使用：这些终端将联系不到基站。要更换全场的频道或通讯密码，请用“更换信道/通讯密码...”。仍要继续？</source>
        <translation>After this write no base station will be on the channel and password of %1 terminals: they cannot reach a base station. To change the whole venue&apos;s channel or password, use “Change channel/password...”. Continue anyway?</translation>
    </message>
    <message>
        <source>%1 个 ID 重复</source>
        <translation>%1 IDs used twice</translation>
    </message>
    <message>
        <source>%1 台设备的信道与基站的不同</source>
        <translation>%1 devices on another channel than the base stations&apos;</translation>
    </message>
    <message>
        <source>%1 台设备的通讯密码与基站的不同</source>
        <translation>%1 devices with another password than the base stations&apos;</translation>
    </message>
    <message>
        <source>%1 张桌台没有在线的手持机服务</source>
        <translation>%1 tables served by no online handset</translation>
    </message>
    <message>
        <source>%1 台手持机服务的桌号没有对应的桌面机</source>
        <translation>%1 handsets serve tables no desktop unit has</translation>
    </message>
    <message>
        <source>通讯录中 %1 个条目没有对应的设备</source>
        <translation>%1 phone-book entries without a device</translation>
    </message>
    <message>
        <source>通讯录中 %1 个名称与设备的不同</source>
        <translation>%1 phone-book names differ from the device&apos;s</translation>
    </message>
    <message>
        <source>%1 台设备替换了离线的设备</source>
        <translation>%1 devices replaced offline ones</translation>
    </message>
    <message>
        <source>%1 台设备未响应</source>
        <translation>%1 devices not answering</translation>
    </message>
    <message>
        <source>%1 台设备离线</source>
        <translation>%1 devices offline</translation>
    </message>
    <message>
        <source>其他字段</source>
        <translation>Other fields</translation>
    </message>
    <message>
        <source>原值</source>
        <translation>old value</translation>
    </message>
    <message>
        <source>已改动</source>
        <translation>changed</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>无法读取</source>
        <translation>unreadable</translation>
    </message>
    <message>
        <source>相同</source>
        <translation>same</translation>
    </message>
    <message>
        <source>新增</source>
        <translation>added</translation>
    </message>
    <message>
        <source>缺少</source>
        <translation>missing</translation>
    </message>
    <message>
        <source>已更换</source>
        <translation>replaced</translation>
    </message>
    <message>
        <source>“%1”</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>现场</source>
        <translation>live venue</translation>
    </message>
    <message>
        <source>比较：%1 -&gt; %2</source>
        <translation>Comparison: %1 -&gt; %2</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>通讯录 ID %1: %2 -&gt; %3</source>
        <translation>Phone book ID %1: %2 -&gt; %3</translation>
    </message>
    <message>
        <source>服务安排“%1”：%2（手持机 %3 -&gt; %4）</source>
        <translation>Service plan “%1”: %2 (handsets %3 -&gt; %4)</translation>
    </message>
    <message>
        <source>没有不同。</source>
        <translation>No differences.</translation>
    </message>
    <message>
        <source>%1 台改动，%2 台新增，%3 台缺少，%4 台更换；通讯录 %5 处，服务安排 %6 个。</source>
        <translation>%1 changed, %2 added, %3 missing, %4 replaced; phone book %5, service plans %6.</translation>
    </message>
    <message>
        <source>快照文件已损坏：%1</source>
        <translation>The snapshot file is damaged: %1</translation>
    </message>
    <message>
        <source>设备 %1 的记录不完整，无法导出。</source>
        <translation>The record of device %1 is incomplete and cannot be exported.</translation>
    </message>
    <message>
        <source>libsodium 无法初始化，密码无法封存。</source>
        <translation>libsodium could not be initialised; the passwords cannot be sealed.</translation>
    </message>
    <message>
        <source>口令的密钥无法生成（内存不足？），文件未写入。</source>
        <translation>The key of the pass phrase could not be made (out of memory?); the file was not written.</translation>
    </message>
    <message>
        <source>不是快照文件：它不是 JSON（第 %1 字节：%2）。</source>
        <translation>Not a snapshot file: it is not JSON (byte %1: %2).</translation>
    </message>
    <message>
        <source>不是一个对象</source>
        <translation>not an object</translation>
    </message>
    <message>
        <source>不是快照文件：它的 format 不是 “%1”，是别的程序的文件。</source>
        <translation>Not a snapshot file: its format is not “%1”; it is another program&apos;s file.</translation>
    </message>
    <message>
        <source>没有版本号</source>
        <translation>it has no version</translation>
    </message>
    <message>
        <source>快照文件的版本 %1 比本软件能读的版本 %2 新，请用新版本的软件导入。</source>
        <translation>The snapshot file&apos;s version %1 is newer than the version %2 this software reads; import it with a newer version.</translation>
    </message>
    <message>
        <source>内容与其校验码（sha256）不符</source>
        <translation>its content does not match its checksum (sha256)</translation>
    </message>
    <message>
        <source>名称、时间或操作员缺失</source>
        <translation>the name, time or operator is missing</translation>
    </message>
    <message>
        <source>设备列表缺失或过长</source>
        <translation>the device list is missing or too long</translation>
    </message>
    <message>
        <source>第 %1 台设备的记录不完整</source>
        <translation>the record of device %1 is incomplete</translation>
    </message>
    <message>
        <source>通讯录缺失或过长</source>
        <translation>the phone book is missing or too long</translation>
    </message>
    <message>
        <source>通讯录第 %1 条不完整</source>
        <translation>phone-book entry %1 is incomplete</translation>
    </message>
    <message>
        <source>服务安排缺失或过多</source>
        <translation>the service plans are missing or too many</translation>
    </message>
    <message>
        <source>第 %1 个服务安排不完整</source>
        <translation>service plan %1 is incomplete</translation>
    </message>
    <message>
        <source>封存的密码不完整</source>
        <translation>the sealed passwords are incomplete</translation>
    </message>
    <message>
        <source>此文件的密码已用口令封存：导入它需要导出时的口令。</source>
        <translation>This file&apos;s passwords are sealed with a pass phrase: importing it needs the pass phrase of its export.</translation>
    </message>
    <message>
        <source>libsodium 无法初始化，密码无法解封。</source>
        <translation>libsodium could not be initialised; the passwords cannot be opened.</translation>
    </message>
    <message>
        <source>口令的密钥无法生成（内存不足？），文件未导入。</source>
        <translation>The key of the pass phrase could not be made (out of memory?); the file was not imported.</translation>
    </message>
    <message>
        <source>口令不对，或封存的密码已损坏：密码无法解封。</source>
        <translation>Wrong pass phrase, or the sealed passwords are damaged: the passwords cannot be opened.</translation>
    </message>
    <message>
        <source>封存的密码不属于文件中的这些设备</source>
        <translation>the sealed passwords do not belong to the devices of the file</translation>
    </message>
    <message>
        <source>现场已没有这台设备</source>
        <translation>the device is no longer in the venue</translation>
    </message>
    <message>
        <source>这台设备现在的设置尚不知道</source>
        <translation>the device&apos;s settings now are not known yet</translation>
    </message>
    <message>
        <source>快照中这台设备的记录无法读取</source>
        <translation>the snapshot&apos;s record of the device cannot be read</translation>
    </message>
    <message>
        <source>快照中没有这台设备</source>
        <translation>the snapshot does not hold the device</translation>
    </message>
    <message>
        <source>所选设备在快照中的频道或通讯密码不一致：请分开恢复，或先用“更换信道/通讯密码...”。</source>
        <translation>The selected devices are on different channels or communication passwords in the snapshot: restore them apart, or use “Change channel/password...” first.</translation>
    </message>
    <message>
        <source>全场更换信道/通讯密码（先终端，后基站）：频道 %1 -&gt; %2%3</source>
        <translation>The whole venue changes channel/password (terminals first, then base stations): channel %1 -&gt; %2%3</translation>
    </message>
    <message>
        <source>，通讯密码: 已修改</source>
        <translation>, communication password: changed</translation>
    </message>
    <message>
        <source>  %1: 已修改</source>
        <translation>  %1: changed</translation>
    </message>
    <message>
        <source>其余 %1 台设备随全场更换信道/通讯密码</source>
        <translation>The other %1 devices change channel/password with the venue</translation>
    </message>
    <message>
        <source>%1：不恢复，%2</source>
        <translation>%1: not restored, %2</translation>
    </message>
    <message>
        <source>服务安排“%1”: 恢复为快照中的安排</source>
        <translation>Shift plan “%1”: as the snapshot holds it</translation>
    </message>
    <message>
        <source>服务安排“%1”: 删除（快照中没有）</source>
        <translation>Shift plan “%1”: removed (not in the snapshot)</translation>
    </message>
    <message>
        <source>所选内容与现场相同，无需恢复。</source>
        <translation>What you selected is as the venue is now: nothing to restore.</translation>
    </message>
    <message>
        <source>%1 台设备在设备端被改动</source>
        <translation>%1 devices changed at the device</translation>
    </message>
    <message>
        <source>；</source>
        <comment>between problems</comment>
        <translation>; </translation>
    </message>
    <message>
        <source>、</source>
        <comment>between numbers</comment>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>qelvo::venue::RestoreRun</name>
    <message>
        <source>服务安排未能恢复：%1</source>
        <translation>Shift plans not restored: %1</translation>
    </message>
</context>
<context>
    <name>qelvo::venue::SnapshotDiffModel</name>
    <message>
        <source>已修改</source>
        <translation>changed</translation>
    </message>
    <message>
        <source>通讯录</source>
        <translation>Phone book</translation>
    </message>
    <message>
        <source>%1 处</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>ID %1</source>
        <translation>ID %1</translation>
    </message>
    <message>
        <source>服务安排</source>
        <translation>Service plans</translation>
    </message>
    <message>
        <source>%1 个</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>“%1”</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>手持机 %1 台</source>
        <translation>%1 handsets</translation>
    </message>
    <message>
        <source>设备 / 字段</source>
        <translation>Device / field</translation>
    </message>
    <message>
        <source>改动</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>原值</source>
        <translation>old value</translation>
    </message>
    <message>
        <source>新值</source>
        <translation>new value</translation>
    </message>
</context>
<context>
    <name>qelvo::venue::UndoPreviewModel</name>
    <message>
        <source>通讯录</source>
        <translation>Phone book</translation>
    </message>
    <message>
        <source>此后已被改动，撤销将覆盖</source>
        <translation>Changed since; the undo overwrites it</translation>
    </message>
    <message>
        <source>当前设置未知，按原值写入</source>
        <translation>Current settings unknown; the old values are written</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>字段</source>
        <translation>Field</translation>
    </message>
    <message>
        <source>当前值 -&gt; 原值</source>
        <translation>Now -&gt; before</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>设备的其他设置此后有改动，予以保留</source>
        <translation>Other settings changed since; they are kept</translation>
    </message>
    <message>
        <source>最近所知已是原值</source>
        <translation>Last known value is already the old one</translation>
    </message>
</context>
<context>
    <name>qelvo::venuemove</name>
    <message>
        <source>准备就绪</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>第 1 步：写入终端</source>
        <translation>Step 1: writing the terminals</translation>
    </message>
    <message>
        <source>第 2 步：写入基站</source>
        <translation>Step 2: writing the base stations</translation>
    </message>
    <message>
        <source>第 3 步：在新设置上确认终端</source>
        <translation>Step 3: confirming the terminals on the new setting</translation>
    </message>
    <message>
        <source>已结束</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>未更换</source>
        <translation>not changed</translation>
    </message>
    <message>
        <source>已发送，未确认</source>
        <translation>sent, not confirmed</translation>
    </message>
    <message>
        <source>已更换</source>
        <translation>changed</translation>
    </message>
    <message>
        <source>更换信道/通讯密码</source>
        <translation>Change channel/password</translation>
    </message>
    <message>
        <source>频道: %1 -&gt; %2</source>
        <translation>Channel: %1 -&gt; %2</translation>
    </message>
    <message>
        <source>通讯密码: 已修改</source>
        <translation>Password: changed</translation>
    </message>
    <message>
        <source>频道 %1 和新的通讯密码</source>
        <translation>channel %1 and the new password</translation>
    </message>
    <message>
        <source>频道 %1</source>
        <translation>channel %1</translation>
    </message>
    <message>
        <source>未能发送：请检查与基站的网络连接，然后按“重试”。</source>
        <translation>Not sent: check the network connection to the base station, then press &quot;Retry&quot;.</translation>
    </message>
    <message>
        <source>基站重启后仍是原设置：请按“重试”，或在它的“基站设置”对话框中手动设为%1。</source>
        <translation>The base station came back with its old settings: press &quot;Retry&quot;, or set it to %1 by hand in its &quot;Base station settings&quot; dialog.</translation>
    </message>
    <message>
        <source>基站未带新设置重新连接：请确认它已通电并接入网络，然后按“重试”；仍不成功时，请在它的“基站设置”对话框中手动设为%1。</source>
        <translation>The base station did not reconnect with the new settings: make sure it is powered and on the network, then press &quot;Retry&quot;; if that fails, set it to %1 by hand in its &quot;Base station settings&quot; dialog.</translation>
    </message>
    <message>
        <source>仍是原设置（频道 %1）：请按“重试”；基站更换后已联系不到它时，请在设备上手动设为%2，或按“回退”。</source>
        <translation>Still on the old settings (channel %1): press &quot;Retry&quot;; once the base stations have moved it cannot be reached, so set it to %2 on the device itself, or press &quot;Roll back&quot;.</translation>
    </message>
    <message>
        <source>在新设置上未应答：请打开它、确认它在基站覆盖范围内，然后按“重试”；仍不应答时，请在设备上手动设为%1。</source>
        <translation>No answer on the new setting: switch it on, make sure it is in range of a base station, then press &quot;Retry&quot;; if it still does not answer, set it to %1 on the device itself.</translation>
    </message>
    <message>
        <source>上次的更换没有完成：频道 %1 -&gt; %2%3，已更换 %4 台，未确认或未更换 %5 台。请按“完成更换...”把其余设备也换过去，或按“回退...”换回原设置。</source>
        <translation>The last change was not finished: channel %1 -&gt; %2%3, %4 devices changed, %5 not confirmed or not changed. Press &quot;Finish the change...&quot; to move the rest as well, or &quot;Roll back...&quot; to go back to the old setting.</translation>
    </message>
    <message>
        <source>，并更换通讯密码</source>
        <translation>, with a new password</translation>
    </message>
    <message>
        <source>全场 %1 台设备，现在的频道：%2</source>
        <translation>%1 devices in the venue, current channel: %2</translation>
    </message>
    <message>
        <source>顺序</source>
        <translation>Order</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>现在</source>
        <translation>Now</translation>
    </message>
    <message>
        <source>改为</source>
        <translation>Becomes</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>处理办法</source>
        <translation>What to do</translation>
    </message>
    <message>
        <source>新频道与现在的频道相同，也没有更换通讯密码：没有要更换的设置。</source>
        <translation>The new channel is the current one and the password is not changed: there is nothing to change.</translation>
    </message>
    <message>
        <source>全场设备都已是这一设置：没有要更换的设备。</source>
        <translation>Every device already has this setting: there is nothing to change.</translation>
    </message>
    <message>
        <source>将按以下顺序写入 %1 台设备：先终端，后基站。</source>
        <translation>%1 devices will be written in this order: terminals first, then base stations.</translation>
    </message>
    <message>
        <source>其中 %1 台现在离线，将错过更换；请先让它们上线。</source>
        <translation> %1 of them are offline now and will miss the change; bring them online first.</translation>
    </message>
    <message>
        <source>频道 %1，新通讯密码</source>
        <translation>channel %1, new password</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>offline</translation>
    </message>
    <message>
        <source>请输入频道 %1 以确认：</source>
        <translation>Type channel %1 to confirm:</translation>
    </message>
    <message>
        <source>请输入频道 %1 以确认更换。</source>
        <translation>Type channel %1 to confirm the change.</translation>
    </message>
    <message>
        <source>新的通讯密码无法从设备的记录中得知：请勾选“同时更换通讯密码”，输入新密码，再按“完成更换...”。</source>
        <translation>The new password cannot be learnt from the devices&apos; records: tick &quot;Also change the password&quot;, enter the new password, then press &quot;Finish the change...&quot;.</translation>
    </message>
    <message>
        <source>原通讯密码无法从设备的记录中得知：请勾选“同时更换通讯密码”，输入原密码，再按“回退...”。</source>
        <translation>The old password cannot be learnt from the devices&apos; records: tick &quot;Also change the password&quot;, enter the old password, then press &quot;Roll back...&quot;.</translation>
    </message>
    <message>
        <source>没有设备收到过更换：无需回退。</source>
        <translation>No device received the change: there is nothing to roll back.</translation>
    </message>
    <message>
        <source>%1 已更换 / %2 滞留</source>
        <translation>%1 changed / %2 stranded</translation>
    </message>
    <message>
        <source>滞留</source>
        <translation>stranded</translation>
    </message>
    <message>
        <source>无法保存更换的进度（%1）：%2
关闭窗口后将无法从这里完成或回退这次更换。</source>
        <translation>The progress of the change cannot be saved (%1): %2
Once the window is closed, this change cannot be finished or rolled back from here.</translation>
    </message>
    <message>
        <source>上次更换的进度记录无法使用（%1）：%2。
没有按它写入任何设备；如有更换没有完成，请查看各设备的设置，再重新更换全场。</source>
        <translation>The progress of the last change cannot be used (%1): %2.
Nothing was written by it; if a change was left unfinished, check the devices&apos; settings and change the whole venue again.</translation>
    </message>
    <message>
        <source>只计名册中的 %1 台设备：本软件从未收到过其报告的设备不在名册中，不会更换；它们上线后将联系不到基站，须在设备上手动设为新设置。</source>
        <translation>Only the %1 devices of the roster count: a device the console has never heard from is not in the roster and is not changed; once on it cannot reach a base station and must be set to the new settings on the device itself.</translation>
    </message>
    <message>
        <source>（无）</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>它属于其他用户</source>
        <translation>it belongs to another user</translation>
    </message>
    <message>
        <source>其他用户也可以访问它（权限 %1）</source>
        <translation>other users may access it (mode %1)</translation>
    </message>
    <message>
        <source>内容不是更换的进度记录</source>
        <translation>it does not hold the progress of a change</translation>
    </message>
    <message>
        <source>记录的版本 %1 不是本软件所写</source>
        <translation>its version %1 is not one this console writes</translation>
    </message>
    <message>
        <source>原频道 %1 不在 %2 到 %3 之间</source>
        <translation>the old channel %1 is not between %2 and %3</translation>
    </message>
    <message>
        <source>新频道 %1 不在 %2 到 %3 之间</source>
        <translation>the new channel %1 is not between %2 and %3</translation>
    </message>
    <message>
        <source>是否更换通讯密码的值无效：%1</source>
        <translation>whether the password changes is not a yes or no: %1</translation>
    </message>
    <message>
        <source>原频道与新频道相同，也没有更换通讯密码</source>
        <translation>the old and the new channel are the same, and the password does not change</translation>
    </message>
    <message>
        <source>设备序列号 %1 无效</source>
        <translation>the device serial %1 is not valid</translation>
    </message>
</context>
<context>
    <name>qelvo::watch</name>
    <message>
        <source>恢复</source>
        <translation>back online</translation>
    </message>
    <message>
        <source>设备名册无法完整读取：%1</source>
        <translation>The device roster could not be read in full: %1</translation>
    </message>
    <message>
        <source>设备服务未运行</source>
        <translation>The device service is not running</translation>
    </message>
</context>
</TS>

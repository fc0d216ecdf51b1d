<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
    <context>
        <name>keldo</name>
        <message>
            <source>%1 needs a value</source>
            <translation>%1 需要一个值</translation>
        </message>
        <message>
            <source>--retries needs a number from 0 to 100</source>
            <translation>--retries 需要 0 到 100 之间的数字</translation>
        </message>
        <message>
            <source>--listings needs a number from 1 to %1</source>
            <translation>--listings 需要 1 到 %1 之间的数字</translation>
        </message>
        <message>
            <source>Usage: keldo [options] COMMAND [arguments]

Commands:
  login                         sign in and remember the account
  logout                        forget the remembered account
  ls [-l] [REMOTE]              list a remote folder (default: the root);
                                -l: with type, size and time
  tree                          list every remote path
  quota                         used and total space
  mkdir [-p] REMOTE             create a remote folder (-p: with its parents)
  mv REMOTE... REMOTE_FOLDER    move items into a remote folder
  rename REMOTE NEW_NAME        rename a remote item
  rm REMOTE...                  move items to the recycle bin
  put LOCAL... REMOTE_FOLDER    upload files and whole folders
  get REMOTE LOCAL_FILE         download one file under another name
  get REMOTE... LOCAL_FOLDER    download files and whole folders
  recycle ls                    list the recycle bin
  recycle restore ID|NAME...    restore entries of the recycle bin
  recycle purge ID|NAME...      delete entries for good
  recycle empty                 empty the recycle bin
  hot cats                      list the catalogue's categories
  hot ls [CATEGORY] [--page N]  list a page of hot files (50 a page)
  hot save ID...                save hot files into the root folder
  share REMOTE [--email ADDR]   print a share link, or send it by e-mail

Options:
  --account NAME      sign in as NAME; the password is read without echo
  --password-stdin    read the password from the first line of standard input
  --plain             NAME is a plain storage account (not a microblog account)
  --deploy FILE       read the hosts from FILE instead of KeldoDeploy.ini
                      beside the program
  --retries N         retry a failed transfer N times (default 2; 0: never)
  --force             transfer files whose copy at the target has the same
                      size and content (skipped otherwise)
  --listings N        list up to N folders at once when walking a tree
                      (tree, get of a folder; default %1)
  --quiet             no progress output
  --version           the program's version
  --help              this text

Without --account the remembered account of the client is used.
Remote paths use / (or \) and start at the root ("/" is the root).
Exit status: 0 on success, 1 on any failure, 2 on a usage error,
128 + the signal when interrupted (130 for Ctrl-C).
</source>
            <translation>用法: keldo [选项] 命令 [参数]

命令:
  login                         登录并记住帐号
  logout                        忘记记住的帐号
  ls [-l] [远程路径]            列出远程文件夹 (默认: 根目录);
                                -l: 带类型、大小和时间
  tree                          列出所有远程路径
  quota                         已用空间和总空间
  mkdir [-p] 远程路径           创建远程文件夹 (-p: 连同上级文件夹)
  mv 远程路径... 远程文件夹     把项目移到远程文件夹
  rename 远程路径 新名称        重命名远程项目
  rm 远程路径...                把项目移到回收站
  put 本地路径... 远程文件夹    上传文件和整个文件夹
  get 远程路径 本地文件         以另一个名称下载一个文件
  get 远程路径... 本地文件夹    下载文件和整个文件夹
  recycle ls                    列出回收站
  recycle restore ID|名称...    还原回收站中的项目
  recycle purge ID|名称...      彻底删除项目
  recycle empty                 清空回收站
  hot cats                      列出热门文件的分类
  hot ls [分类] [--page N]      列出一页热门文件 (每页 50 个)
  hot save ID...                把热门文件保存到根目录
  share 远程路径 [--email 地址] 显示分享链接, 或通过电子邮件发送

选项:
  --account 名称      以该名称登录; 不回显地读取密码
  --password-stdin    从标准输入的第一行读取密码
  --plain             该名称是普通存储帐号 (不是微博帐号)
  --deploy 文件       从该文件读取服务器地址, 而不是程序旁的
                      KeldoDeploy.ini
  --retries N         失败的传输重试 N 次 (默认 2; 0: 不重试)
  --force             目标处已有大小和内容都相同的文件时也传输
                      (否则跳过)
  --listings N        遍历目录树时最多同时列出 N 个文件夹
                      (tree 和下载文件夹; 默认 %1)
  --quiet             不显示进度
  --version           程序版本
  --help              本说明

不指定 --account 时使用客户端记住的帐号.
远程路径使用 / (或 \), 从根目录开始 ("/" 即根目录).
退出状态: 成功为 0, 任何失败为 1, 用法错误为 2,
被中断时为 128 + 信号 (Ctrl-C 为 130).
</translation>
        </message>
        <message>
            <source>the request lacks a field</source>
            <translation>请求缺少字段</translation>
        </message>
        <message>
            <source>the service refused the request as malformed</source>
            <translation>服务认为请求格式错误而拒绝</translation>
        </message>
        <message>
            <source>already there</source>
            <translation>已经存在</translation>
        </message>
        <message>
            <source>invalid name</source>
            <translation>名称无效</translation>
        </message>
        <message>
            <source>name already exists</source>
            <translation>名称已存在</translation>
        </message>
        <message>
            <source>a folder cannot go into itself</source>
            <translation>文件夹不能移到自身之中</translation>
        </message>
        <message>
            <source>quota full</source>
            <translation>空间已满</translation>
        </message>
        <message>
            <source>wrong account name or password</source>
            <translation>用户名或密码错误</translation>
        </message>
        <message>
            <source>the service refused this program's sign-in</source>
            <translation>服务拒绝了本程序的登录</translation>
        </message>
        <message>
            <source>this computer's clock differs too much from the service's</source>
            <translation>本机时钟与服务的时钟相差太多</translation>
        </message>
        <message>
            <source>invalid e-mail address</source>
            <translation>电子邮件地址无效</translation>
        </message>
        <message>
            <source>not a microblog account</source>
            <translation>不是微博帐号</translation>
        </message>
        <message>
            <source>the upload expired</source>
            <translation>上传已过期</translation>
        </message>
        <message>
            <source>the transfer broke off</source>
            <translation>传输中断</translation>
        </message>
        <message>
            <source>no usable reply from the service</source>
            <translation>服务没有可用的回复</translation>
        </message>
        <message>
            <source>access refused by the store</source>
            <translation>存储拒绝访问</translation>
        </message>
        <message>
            <source>not found in the store</source>
            <translation>存储中找不到</translation>
        </message>
        <message>
            <source>internal error of the service</source>
            <translation>服务内部错误</translation>
        </message>
        <message>
            <source>the service's disk is full</source>
            <translation>服务的磁盘已满</translation>
        </message>
        <message>
            <source>the sign-in has expired</source>
            <translation>登录已过期</translation>
        </message>
        <message>
            <source>no such file</source>
            <translation>没有该文件</translation>
        </message>
        <message>
            <source>no such folder</source>
            <translation>没有该文件夹</translation>
        </message>
        <message>
            <source>no such category</source>
            <translation>没有该分类</translation>
        </message>
        <message>
            <source>error %1</source>
            <translation>错误 %1</translation>
        </message>
        <message>
            <source>cannot list the remote folders: %1</source>
            <translation>无法列出远程文件夹: %1</translation>
        </message>
        <message>
            <source>cannot read the deployment file %1</source>
            <translation>无法读取部署文件 %1</translation>
        </message>
        <message>
            <source>Password for %1: </source>
            <translation>%1 的密码: </translation>
        </message>
        <message>
            <source>--password-stdin needs --account</source>
            <translation>--password-stdin 需要 --account</translation>
        </message>
        <message>
            <source>no remembered account: run keldo --account NAME login</source>
            <translation>没有记住的帐号: 请运行 keldo --account 名称 login</translation>
        </message>
        <message>
            <source>cannot reach the service at %1</source>
            <translation>无法连接服务 %1</translation>
        </message>
        <message>
            <source>sign-in refused: %1 is not a microblog account (for a plain storage account add --plain)</source>
            <translation>登录被拒绝: %1 不是微博帐号 (普通存储帐号请加 --plain)</translation>
        </message>
        <message>
            <source>sign-in refused: %1 is a microblog account (leave out --plain)</source>
            <translation>登录被拒绝: %1 是微博帐号 (请去掉 --plain)</translation>
        </message>
        <message>
            <source>sign-in refused: %1</source>
            <translation>登录被拒绝: %1</translation>
        </message>
        <message>
            <source>unknown command %1 (see keldo --help)</source>
            <translation>未知命令 %1 (见 keldo --help)</translation>
        </message>
        <message>
            <source>Signed in as %1</source>
            <translation>已登录为 %1</translation>
        </message>
        <message>
            <source>usage: keldo ls [-l] [REMOTE]</source>
            <translation>用法: keldo ls [-l] [远程路径]</translation>
        </message>
        <message>
            <source>no such remote item: %1</source>
            <translation>没有该远程项目: %1</translation>
        </message>
        <message>
            <source>TYPE</source>
            <translation>类型</translation>
        </message>
        <message>
            <source>SIZE</source>
            <translation>大小</translation>
        </message>
        <message>
            <source>MODIFIED</source>
            <translation>修改时间</translation>
        </message>
        <message>
            <source>NAME</source>
            <translation>名称</translation>
        </message>
        <message>
            <source>%1 is listed inside itself: skipped</source>
            <translation>%1 被列在自身之中: 已跳过</translation>
        </message>
        <message>
            <source>cannot read the quota: %1</source>
            <translation>无法读取空间用量: %1</translation>
        </message>
        <message>
            <source>%1 / %2 (%3 / %4 bytes)</source>
            <translation>%1 / %2 (%3 / %4 字节)</translation>
        </message>
        <message>
            <source>usage: keldo mkdir [-p] REMOTE...</source>
            <translation>用法: keldo mkdir [-p] 远程路径...</translation>
        </message>
        <message>
            <source>the root exists already</source>
            <translation>根目录已经存在</translation>
        </message>
        <message>
            <source>%1: name already exists</source>
            <translation>%1: 名称已存在</translation>
        </message>
        <message>
            <source>%1 is a file</source>
            <translation>%1 是文件</translation>
        </message>
        <message>
            <source>no such remote folder: %1 (use -p to create the parents)</source>
            <translation>没有该远程文件夹: %1 (用 -p 连同上级文件夹一起创建)</translation>
        </message>
        <message>
            <source>cannot create %1: %2</source>
            <translation>无法创建 %1: %2</translation>
        </message>
        <message>
            <source>usage: keldo mv REMOTE... REMOTE_FOLDER</source>
            <translation>用法: keldo mv 远程路径... 远程文件夹</translation>
        </message>
        <message>
            <source>no such remote folder: %1</source>
            <translation>没有该远程文件夹: %1</translation>
        </message>
        <message>
            <source>cannot move %1: the target folder has an item of that name</source>
            <translation>无法移动 %1: 目标文件夹已有同名项目</translation>
        </message>
        <message>
            <source>cannot move %1: %2</source>
            <translation>无法移动 %1: %2</translation>
        </message>
        <message>
            <source>usage: keldo rename REMOTE NEW_NAME</source>
            <translation>用法: keldo rename 远程路径 新名称</translation>
        </message>
        <message>
            <source>a new name has no / or \ in it</source>
            <translation>新名称中不能有 / 或 \</translation>
        </message>
        <message>
            <source>cannot rename %1: %2</source>
            <translation>无法重命名 %1: %2</translation>
        </message>
        <message>
            <source>usage: keldo rm REMOTE...</source>
            <translation>用法: keldo rm 远程路径...</translation>
        </message>
        <message>
            <source>cannot delete %1: %2</source>
            <translation>无法删除 %1: %2</translation>
        </message>
        <message>
            <source>upload of %1 failed</source>
            <translation>上传 %1 失败</translation>
        </message>
        <message>
            <source>download of %1 failed</source>
            <translation>下载 %1 失败</translation>
        </message>
        <message numerus="yes">
            <source>gave up %1 after %n attempt(s)</source>
            <translation>
                <numerusform>尝试 %n 次后放弃 %1</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%n item(s) under it were not uploaded</source>
            <translation>
                <numerusform>其下 %n 个项目未上传</numerusform>
            </translation>
        </message>
        <message>
            <source>%1 transferred, %2 skipped</source>
            <translation>已传输 %1 个, 已跳过 %2 个</translation>
        </message>
        <message>
            <source>, %1 failed</source>
            <translation>, 失败 %1 个</translation>
        </message>
        <message>
            <source>usage: keldo put LOCAL... REMOTE_FOLDER</source>
            <translation>用法: keldo put 本地路径... 远程文件夹</translation>
        </message>
        <message>
            <source>no such local file or folder: %1</source>
            <translation>没有该本地文件或文件夹: %1</translation>
        </message>
        <message>
            <source>%1 is queued already</source>
            <translation>%1 已在上传列表中</translation>
        </message>
        <message>
            <source>usage: keldo get REMOTE... LOCAL_FOLDER</source>
            <translation>用法: keldo get 远程路径... 本地文件夹</translation>
        </message>
        <message>
            <source>%1 is not a local folder: several sources need an existing folder</source>
            <translation>%1 不是本地文件夹: 多个来源需要一个已存在的文件夹</translation>
        </message>
        <message>
            <source>no such local folder: %1</source>
            <translation>没有该本地文件夹: %1</translation>
        </message>
        <message>
            <source>%1 is not a local folder</source>
            <translation>%1 不是本地文件夹</translation>
        </message>
        <message>
            <source>cannot create the local folder %1</source>
            <translation>无法创建本地文件夹 %1</translation>
        </message>
        <message>
            <source>cannot create a local folder for %1</source>
            <translation>无法为 %1 创建本地文件夹</translation>
        </message>
        <message>
            <source>cannot empty the recycle bin: %1</source>
            <translation>无法清空回收站: %1</translation>
        </message>
        <message>
            <source>usage: keldo recycle ls|restore|purge|empty</source>
            <translation>用法: keldo recycle ls|restore|purge|empty</translation>
        </message>
        <message>
            <source>cannot read the recycle bin</source>
            <translation>无法读取回收站</translation>
        </message>
        <message>
            <source>ID</source>
            <translation>ID</translation>
        </message>
        <message>
            <source>DELETED</source>
            <translation>删除时间</translation>
        </message>
        <message>
            <source>usage: keldo recycle %1 ID|NAME...</source>
            <translation>用法: keldo recycle %1 ID|名称...</translation>
        </message>
        <message>
            <source>%1 names several entries; use an id</source>
            <translation>%1 对应多个项目; 请使用 ID</translation>
        </message>
        <message>
            <source>no such recycle-bin entry: %1</source>
            <translation>回收站中没有该项目: %1</translation>
        </message>
        <message>
            <source>cannot restore %1: its folder has an item of that name</source>
            <translation>无法还原 %1: 所在文件夹已有同名项目</translation>
        </message>
        <message>
            <source>cannot restore %1: %2</source>
            <translation>无法还原 %1: %2</translation>
        </message>
        <message>
            <source>cannot purge %1: %2</source>
            <translation>无法彻底删除 %1: %2</translation>
        </message>
        <message>
            <source>cannot read the categories</source>
            <translation>无法读取分类</translation>
        </message>
        <message>
            <source>PARENT</source>
            <translation>上级</translation>
        </message>
        <message>
            <source>--page needs a positive number</source>
            <translation>--page 需要一个正数</translation>
        </message>
        <message>
            <source>cannot read the hot files</source>
            <translation>无法读取热门文件</translation>
        </message>
        <message numerus="yes">
            <source>page %1 is past the end: %n page(s) in all</source>
            <translation>
                <numerusform>第 %1 页超出末尾: 共 %n 页</numerusform>
            </translation>
        </message>
        <message>
            <source>page %1 of %2, %3 files in all</source>
            <translation>第 %1 页, 共 %2 页, 共 %3 个文件</translation>
        </message>
        <message>
            <source>usage: keldo hot save ID...</source>
            <translation>用法: keldo hot save ID...</translation>
        </message>
        <message>
            <source>cannot save %1: %2</source>
            <translation>无法保存 %1: %2</translation>
        </message>
        <message>
            <source>usage: keldo hot cats|ls|save</source>
            <translation>用法: keldo hot cats|ls|save</translation>
        </message>
        <message>
            <source>--email needs an address</source>
            <translation>--email 需要一个地址</translation>
        </message>
        <message>
            <source>usage: keldo share REMOTE [--email ADDR]</source>
            <translation>用法: keldo share 远程路径 [--email 地址]</translation>
        </message>
        <message>
            <source>no such remote file: %1</source>
            <translation>没有该远程文件: %1</translation>
        </message>
        <message>
            <source>cannot send the share mail: %1</source>
            <translation>无法发送分享邮件: %1</translation>
        </message>
        <message>
            <source>cannot share %1: %2</source>
            <translation>无法分享 %1: %2</translation>
        </message>
        <message>
            <source>total %1% %2 / %3  %4  %5 left</source>
            <translation>总计 %1% %2 / %3  %4  剩余 %5</translation>
        </message>
        <message>
            <source>COUNT</source>
            <translation>次数</translation>
        </message>
    </context>
</TS>

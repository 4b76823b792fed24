@define @Dir c:\dl
@Define @Dir c:\dl files
FilesBBSName @Dir\files.bbs
@Define @@Dir b
@Define
@AddMac{@X|1|yes}
LaunchDelay @X000

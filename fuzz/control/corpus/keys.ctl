logext   .log ; old files
LogExt ".a;b"
Report "  spaced  "
URL x
url x
Urls x
Url
Url ""

Url a
LogExt bReport c
RestExt d

x

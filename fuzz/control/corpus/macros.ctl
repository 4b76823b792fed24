Report @num{,|@filessize} bytes
Report @@num{,|@filessize} bytes
ValidatedExt .@LoStr{OUT}@Pad{LEFT|0|3|7}
LogExt @UpStr{a@LoStr{BC}d}
RestExt @Size{5|1234567}@FromDec{255|16}@ToDec{ff|16}
BreakExt @Trim{both|xxabcxx|x}@JustFileName{c:\dl\a.zip}
Url @cDay/@cMonth/@cYear @cTimeStr @RemMac{@@X}@GetEnv{HOME}

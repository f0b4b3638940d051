; The key-in MDL application: loads the key-in pipe server and gives it the command table.
library=keyinpipe.dll
command=DGNSettingsRead
command=IsDesignFileEmpty
command=GetLastMDLError

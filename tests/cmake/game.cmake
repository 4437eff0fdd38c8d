# Game inspection and nxm links.
zentrova_add_test(tst_pe_version LABEL unit)

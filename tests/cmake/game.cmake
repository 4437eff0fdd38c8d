# Game inspection and nxm links.
zentrova_add_test(tst_pe_version LABEL unit)
zentrova_add_test(tst_game_version LABEL unit)
zentrova_add_test(tst_mod_path_finder LABEL integration)
zentrova_add_test(tst_nxm_protocol LABEL integration)

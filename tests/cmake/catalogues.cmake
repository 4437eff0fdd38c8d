# Catalogue clients (Nexus, Thunderstore), description text, and the fake catalogue server.
zentrova_add_test(tst_fake_catalogue_server LABEL integration)
zentrova_add_test(tst_http LABEL integration)
zentrova_add_test(tst_nexus_api LABEL integration)
zentrova_add_test(tst_nexus_search LABEL integration)
zentrova_add_test(tst_thunderstore_api LABEL integration)
zentrova_add_test(tst_bbcode_translator LABEL integration)

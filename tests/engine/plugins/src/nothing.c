/* A shared object that is no plug-in. */
int tolvane_test_unrelated = 1;

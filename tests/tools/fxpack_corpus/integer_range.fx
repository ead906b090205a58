int n[2] = 3e334;
int m = -1e10;
int k = 2.5e9;

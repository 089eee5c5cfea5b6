package Kalvex;

/**
 * A model compiled and run by the native library. The native side keeps its objects behind the
 * three int fields (small handles, 0 for none) and reports failures in emsg.
 */
public class Model {
    static { System.loadLibrary("Kalvex"); }

    public int mptr;
    public int dptr;
    public int pmc;
    public String emsg;

    public native boolean compile(String equations);
    public native int run(int[] stored, boolean fast, boolean xstop);
    public native boolean getdata(int sym, double[] out);
    public native boolean getdata(int sym, int[] index, double[] out);
    public native void free();

    public native int countsym();
    public native int findsym(String name);
    public native String getname(int sym);
    public native int getndim(int sym);
    public native int getdimbase(int sym, int dim);
    public native int getdimsize(int sym, int dim);
    public native boolean isresv(int sym);
    public native boolean isvar(int sym);
    public native boolean isparam(int sym);
    public native boolean isdisplay(int sym);
    public native boolean isusersym(int sym);

    public native double getparam(int sym);
    public native void setparam(int sym, double value);
    public native int getimethod();
    public native void setimethod(int index);

    public native int createProxyModelClient(ModelClient client);

    public native boolean calcflow(int x, int y, double[] xval, double[] yval);
    public native double[] calcfft(int sym);
}

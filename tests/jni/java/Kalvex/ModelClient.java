package Kalvex;

/**
 * The editor's datasets as a model sees them. getDataset returns the named dataset as columns
 * (element c is column c, all of one length), or null when there is none.
 */
public interface ModelClient {
    double[][] getDataset(String name, boolean twoD);
}
